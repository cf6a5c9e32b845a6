#pragma once
// Which shell commands a page may call, by window and by page origin. The program offers
// the page no command bridge: nothing calls `check` at run time. The table is kept so that
// the grant is stated in one place and can be tested should a bridge ever be added; any
// such bridge must route every call through `route_command`.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// One group of the shell's built-in commands: per command an allow and a deny permission
// ("allow-<command>", "deny-<command>"), and the group's default set of allow permissions.
struct PermissionManifest {
  std::string group;
  std::vector<std::string> commands;
  std::vector<std::string> default_set;
};

struct Grant {
  std::string window_pattern;   // a glob; "main" admits that label only
  std::string webview_pattern;  // empty: any web view of the window
  bool local_pages_only = true;
};

struct CommandCall {
  std::string command;  // "<group>:<command>", e.g. "window:title"
  std::string window_label;
  std::string webview_label;
  bool local_page = true;  // the calling page is served from the local origin
};

struct CommandDecision {
  bool ok = false;  // check: admitted; route_command: admitted and handled
  std::string error;  // why a call was refused or failed
};

struct CommandAuthority {
  std::vector<PermissionManifest> manifests;  // app, event, image, menu, path, resources, tray, webview, window
  std::vector<std::string> core_default_set;  // "<group>:allow-<command>", the groups' defaults in grant order
  std::map<std::string, std::vector<Grant>> allowed;  // command -> its grants
  std::map<std::string, std::vector<Grant>> denied;   // none
  std::map<std::string, std::vector<std::string>> command_scopes;  // none
  std::vector<std::string> global_scope;                           // none

  CommandDecision check(const CommandCall& call) const;
};

CommandAuthority build_command_authority();

// The command groups the shell registers: the built-in ones, without the tray.
std::span<const std::string_view> registered_command_groups();

// The whole path of a bridge call: the authority's check, then a registered group to handle it.
CommandDecision route_command(const CommandAuthority& authority, const CommandCall& call);

}  // namespace tavelo
