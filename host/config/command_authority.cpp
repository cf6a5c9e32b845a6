/*
 * Builds the table that decides which built-in shell commands a page may call, and checks calls
 * against it. build_command_authority turns each group table into a permission manifest, then
 * walks the groups in core_default_order to fill the core default set and give each
 * default-granted command one grant for the window "main" from local pages. check looks at the
 * denied map first, then at the command's grants; route_command runs check and then requires the
 * command's group to be registered, so tray commands that pass check are still refused.
 */
#include "config/command_authority.h"

#include <fnmatch.h>

#include <algorithm>

namespace tavelo {
namespace {

// Commands in granted end up in both the manifest's commands and its default set; those in
// not_granted join commands only, so they never get an entry in allowed.
struct GroupTable {
  const char* group;
  std::vector<std::string> granted;      // the group's default set
  std::vector<std::string> not_granted;  // allowed or denied only by explicit permissions
};

// The shell's built-in command groups. Granted by default: queries, listeners, events,
// images, menus, paths, the tray, closing resources and the internal toggles; never
// anything that ends the program or shows, hides, moves, resizes, focuses or retitles.
std::vector<GroupTable> group_tables() {
  return {
      {"app",
       {"name", "version", "shell_version", "identifier", "packaging_kind", "register_listener",
        "remove_listener", "default_window_icon"},
       {"show", "hide", "exit", "restart", "set_theme", "set_dock_visibility", "list_data_stores",
        "remove_data_store"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu", "set_as_help_menu", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"},
       {}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click", "get_rect"},
       {}},
      {"webview",
       {"list_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {"create_webview", "create_webview_window", "webview_close", "set_webview_size", "set_webview_position",
        "set_webview_focus", "set_webview_zoom", "webview_hide", "webview_show", "set_webview_background_color",
        "clear_all_browsing_data", "reparent", "print", "set_webview_auto_resize"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
        "is_always_on_bottom", "is_content_protected", "title", "theme", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "internal_toggle_maximize"},
       {"create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
        "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize", "show",
        "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
        "set_always_on_bottom", "set_content_protected", "set_size", "set_min_size", "set_max_size",
        "set_size_constraints", "set_position", "set_fullscreen", "set_simple_fullscreen", "set_focus",
        "set_focusable", "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
        "set_cursor_position", "set_ignore_cursor_events", "start_dragging", "start_resize_dragging",
        "set_badge_count", "set_badge_label", "set_overlay_icon", "set_progress_bar", "set_icon",
        "set_visible_on_all_workspaces", "set_title_bar_style", "set_theme", "toggle_maximize",
        "set_background_color", "set_button_position"}},
  };
}

// The order in which the groups' default sets make up the core default set.
constexpr const char* core_default_order[] = {"path", "event", "window", "webview", "app",
                                              "image", "resources", "menu", "tray"};

// The same names as the group tables except "tray"; route_command refuses any group not listed
// here.
constexpr std::string_view registered_groups[] = {"app",  "event",   "image",  "menu",
                                                  "path", "resources", "webview", "window"};

// With flags 0 a "*" also matches "/", and the whole label must match: pattern "main" admits only
// "main", while "main*" would also admit "main-2".
bool matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

CommandAuthority build_command_authority() {
  CommandAuthority authority;
  for (const GroupTable& table : group_tables()) {
    // commands lists the granted names first, then the not-granted ones.
    PermissionManifest manifest{table.group, table.granted, {}};
    manifest.commands.insert(manifest.commands.end(), table.not_granted.begin(), table.not_granted.end());
    // For example "title" in the window group becomes "allow-title".
    for (const std::string& command : table.granted) manifest.default_set.push_back("allow-" + command);
    authority.manifests.push_back(std::move(manifest));
  }
  // The one capability: the window "main", any of its web views, local pages, the core default set.
  const Grant main_window_local_pages{"main", "", true};
  // Each name here must name a group table, since the manifest find_if returns is used without
  // comparing it to end().
  for (const char* group : core_default_order) {
    auto manifest = std::find_if(authority.manifests.begin(), authority.manifests.end(),
                                 [&](const PermissionManifest& m) { return m.group == group; });
    for (const std::string& permission : manifest->default_set) {
      // For the window group's "allow-title" this adds "window:allow-title" to the core set and
      // strips the "allow-" prefix to get the command "window:title".
      authority.core_default_set.push_back(manifest->group + ":" + permission);
      const std::string command = manifest->group + ":" + permission.substr(std::string_view("allow-").size());
      // Assignment replaces any earlier grants, so a command listed twice still holds one grant.
      authority.allowed[command] = {main_window_local_pages};
    }
  }
  return authority;
}

CommandDecision CommandAuthority::check(const CommandCall& call) const {
  // Deny is checked before allow, so a denied command is refused even if a grant would admit it;
  // denied stays empty as built.
  if (denied.contains(call.command)) return {false, "command " + call.command + " is denied"};
  auto entry = allowed.find(call.command);
  // Not-granted commands such as "window:maximize" have no entry and are refused here.
  if (entry == allowed.end()) return {false, "command " + call.command + " not allowed by the window's capability"};
  for (const Grant& grant : entry->second) {
    // A grant admits only when all three tests pass; for example "window:title" called from window
    // "main" by a remote page skips the only grant and reaches the final refusal naming a remote
    // page.
    if (grant.local_pages_only && !call.local_page) continue;
    if (!matches(grant.window_pattern, call.window_label)) continue;
    if (!grant.webview_pattern.empty() && !matches(grant.webview_pattern, call.webview_label)) continue;
    return {true, ""};
  }
  return {false, "command " + call.command + " not allowed on window \"" + call.window_label + "\" from " +
                     (call.local_page ? "a local page" : "a remote page")};
}

std::span<const std::string_view> registered_command_groups() { return registered_groups; }

CommandDecision route_command(const CommandAuthority& authority, const CommandCall& call) {
  CommandDecision decision = authority.check(call);
  if (!decision.ok) return decision;
  // The group is the text before the first ':'; with no ':' find returns npos and the whole
  // command is taken as the group.
  std::string_view group = std::string_view(call.command).substr(0, call.command.find(':'));
  // For example "tray:new" passes check, since the tray group grants it by default, but is refused
  // here because "tray" is not registered.
  if (std::find(std::begin(registered_groups), std::end(registered_groups), group) == std::end(registered_groups))
    return {false, "no command group \"" + std::string(group) + "\" is registered"};
  return decision;
}

}  // namespace tavelo
