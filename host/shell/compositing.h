#pragma once
// Whether the web view composites its page with GL. Where no GPU renders (virtual machines,
// remote desktops, a display without hardware GL, missing drivers) GL compositing runs on the
// software rasterizer and costs more than painting without it: the login screen shows
// hundreds of milliseconds later. So the host turns it off there and keeps WebKit's default
// wherever a GPU renders.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

enum class Compositing { webkit_default, off };

// What the decision looks at, each asked only when needed (the GL query costs a driver load).
struct GlFacts {
  std::function<const char*(const char*)> env;                 // getenv
  std::function<bool()> has_render_node;                       // a /dev/dri/renderD* node exists
  std::function<std::optional<std::string>()> gl_renderer;     // the display's GL driver or renderer, none without GL
};

// A renderer or driver name of a software rasterizer (llvmpipe, softpipe, swrast, ...).
bool is_software_renderer(std::string_view name);

// TAVELO_GL_COMPOSITING=on|off forces the choice; WEBKIT_DISABLE_COMPOSITING_MODE is left to
// WebKit; otherwise software rendering (asked for through LIBGL_ALWAYS_SOFTWARE, no render
// node, no GL, or a software renderer) turns compositing off.
Compositing choose_compositing(const GlFacts& facts);

// The facts of this machine; `gl_renderer` is the caller's (it needs the window system).
GlFacts machine_gl_facts(std::function<std::optional<std::string>()> gl_renderer);

}  // namespace tavelo
