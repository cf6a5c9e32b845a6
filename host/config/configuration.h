#pragma once
// The program's whole configuration, compiled in: identity, the window "main", security,
// build and packaging settings, and the package information. Never changed while running.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/command_authority.h"
#include "config/window_icon.h"
#include "embed/embedded_file_table.h"

namespace tavelo {

enum class Theme { FollowSystem, Light, Dark };

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

// One configured window. Member defaults are the shell's defaults; the window "main" differs
// from them in ten settings (see main_window_settings).
//
// What the GTK shell (shell/gtk_shell.cpp) does with each field:
// - applied: label, create, url (anything but "index.html" stops the start-up), center, width,
//   height, min_/max_width and _height, x and y (together), title, maximized, visible,
//   background_color, resizable, decorations, closable, focus, fullscreen, always_on_top,
//   always_on_bottom, skip_taskbar, javascript_enabled, devtools;
// - theme: Light is applied; Dark is recorded only (nothing turns a dark variant on), and
//   FollowSystem leaves GTK's settings alone, except that a dark variant named in GTK_THEME is
//   always dropped;
// - recorded only, whatever their value: maximizable, minimizable, shadow, transparent,
//   content_protected, drag_drop_enabled, incognito, zoom_hotkeys_enabled (keyboard zoom stays
//   off), use_https_scheme (the origin is plain http), browser_extensions_enabled, user_agent,
//   proxy_url, additional_browser_args, data_directory (storage is always the per-user folder
//   named after the identifier), autofill.
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url = "index.html";
  bool center = false;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  std::string title = "shell window";
  bool maximized = false;
  bool visible = true;
  Theme theme = Theme::FollowSystem;
  std::optional<Color> background_color;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, focus = true;
  bool fullscreen = false, transparent = false, always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, content_protected = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool browser_extensions_enabled = false;
  bool javascript_enabled = true;
  std::optional<std::string> user_agent, proxy_url, additional_browser_args, data_directory;
  std::optional<bool> devtools;  // unset: the build decides
  bool autofill = true;

  bool operator==(const WindowSettings&) const = default;
};

struct Url {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};
Url parse_url(const std::string& text);  // throws std::invalid_argument

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
  bool operator==(const SemanticVersion&) const = default;
};
SemanticVersion parse_semantic_version(const std::string& text);  // throws std::invalid_argument

struct BuiltInConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  struct {
    std::vector<WindowSettings> windows;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> development_content_security_policy;
    bool freeze_prototype = false;
  } app;
  struct {
    std::string frontend_dist;  // relative to host/
    Url development_url;        // development runs only; the program shows the embedded files
  } build;
  struct {
    std::vector<std::string> icons;
    std::optional<std::string> fixed_webview_runtime;
  } bundle;
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;  // the host's code package
};

struct ApplicationContext {
  BuiltInConfiguration config;
  EmbeddedFileTable files;
  std::optional<IconImage> default_window_icon;
  PackageInformation package;
  CommandAuthority authority;
};

WindowSettings main_window_settings();

// Builds the context; runs on the context thread only. `load_icon` is the default window
// icon's source (the embedded icon in the program); an unusable icon leaves none, silently.
ApplicationContext build_app_context(EmbeddedFileTable files);
ApplicationContext build_app_context(EmbeddedFileTable files,
                                     const std::function<std::optional<IconImage>()>& load_icon);

}  // namespace tavelo
