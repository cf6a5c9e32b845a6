/*
 * Decides whether the web view composites with GL by checking, in a fixed order, the forcing
 * variable, WebKit's own variable, a request for software GL, the render node and last the GL
 * renderer name. Each check is a GlFacts function, so the costly renderer query runs only when
 * every earlier check let it through. machine_gl_facts binds those functions to the process
 * environment and /dev/dri, and leaves the renderer query to the caller.
 */
#include "shell/compositing.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace tavelo {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Unset or empty is false; any other value is true unless it is "0", "false" or "no" in any case,
// so "1", "yes" and "TRUE" all ask for software GL.
bool set_and_true(const char* value) {
  if (!value || !*value) return false;
  std::string v = lower(value);
  return v != "0" && v != "false" && v != "no";
}

}  // namespace

// Substring match on the lowercased name, so a renderer string such as "SwiftShader Device"
// matches the "swiftshader" marker.
bool is_software_renderer(std::string_view name) {
  const std::string n = lower(name);
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"})
    if (n.find(software) != std::string::npos) return true;
  return false;
}

Compositing choose_compositing(const GlFacts& facts) {
  // Any other value, "auto" say, falls through to detection.
  if (const char* forced = facts.env("TAVELO_GL_COMPOSITING")) {
    std::string v = lower(forced);
    if (v == "on") return Compositing::webkit_default;
    if (v == "off") return Compositing::off;
  }
  // Presence alone counts, an empty value included: WebKit reads that variable itself.
  if (facts.env("WEBKIT_DISABLE_COMPOSITING_MODE")) return Compositing::webkit_default;
  if (set_and_true(facts.env("LIBGL_ALWAYS_SOFTWARE"))) return Compositing::off;
  // Checked before gl_renderer so a machine without a render node never pays for the driver load.
  if (!facts.has_render_node()) return Compositing::off;
  auto renderer = facts.gl_renderer();
  if (!renderer || is_software_renderer(*renderer)) return Compositing::off;
  return Compositing::webkit_default;
}

GlFacts machine_gl_facts(std::function<std::optional<std::string>()> gl_renderer) {
  return {
      [](const char* name) { return static_cast<const char*>(std::getenv(name)); },
      [] {
        // The error_code overload turns a missing or unreadable /dev/dri into an empty loop
        // instead of an exception, giving false.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
          if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
        return false;
      },
      std::move(gl_renderer),
  };
}

}  // namespace tavelo
