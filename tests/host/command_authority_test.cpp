// Which shell commands the page of the window "main" may call.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/command_authority.h"

namespace tavelo {
namespace {

// Builds the authority on first use only, so every test below shares one object and
// build_command_authority runs once per test process.
const CommandAuthority& authority() {
  static const CommandAuthority a = build_command_authority();
  return a;
}

// The braces fill CommandCall in member order: the command, the window label, a third field kept
// at "main", and local_page set to true.
CommandCall from_main(std::string command) { return {std::move(command), "main", "main", true}; }

// Each pair is the group's total commands, then the size of its default set. For example, window
// has 79 commands with 28 granted. The totals add up to 16+4+5+22+8+1+12+18+79 = 165 commands and
// 8+4+5+22+8+1+12+4+28 = 92 granted.
TEST(CommandAuthority, NineGroupsOf165CommandsWith92Granted) {
  const std::map<std::string, std::pair<std::size_t, std::size_t>> expected = {
      {"app", {16, 8}},   {"event", {4, 4}},      {"image", {5, 5}},    {"menu", {22, 22}},   {"path", {8, 8}},
      {"resources", {1, 1}}, {"tray", {12, 12}}, {"webview", {18, 4}}, {"window", {79, 28}}};
  std::size_t commands = 0;
  ASSERT_EQ(authority().manifests.size(), 9u);
  for (const PermissionManifest& m : authority().manifests) {
    EXPECT_EQ(m.commands.size(), expected.at(m.group).first) << m.group;
    EXPECT_EQ(m.default_set.size(), expected.at(m.group).second) << m.group;
    // If a set built from the list keeps the list's size, no command name appears twice within its
    // group.
    EXPECT_EQ(std::set<std::string>(m.commands.begin(), m.commands.end()).size(), m.commands.size()) << m.group;
    commands += m.commands.size();
  }
  EXPECT_EQ(commands, 165u);
  EXPECT_EQ(authority().core_default_set.size(), 92u);
  EXPECT_EQ(authority().allowed.size(), 92u);
  // Pins the order of the merged default set: its first entry comes from path and its last from
  // tray, even though app sorts before path.
  EXPECT_EQ(authority().core_default_set.front().substr(0, 5), "path:");
  EXPECT_EQ(authority().core_default_set.back().substr(0, 5), "tray:");
  // Every allowed command carries exactly one grant. It binds the command to the window "main",
  // leaves the webview pattern empty and admits local pages only.
  for (const auto& [command, grants] : authority().allowed) {
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0].window_pattern, "main");
    EXPECT_TRUE(grants[0].webview_pattern.empty());
    EXPECT_TRUE(grants[0].local_pages_only);
  }
  EXPECT_TRUE(authority().denied.empty());
  EXPECT_TRUE(authority().command_scopes.empty());
  EXPECT_TRUE(authority().global_scope.empty());
}

TEST(CommandAuthority, AdmitsQueriesAndRefusesChangesFromTheLocalPageOfMain) {
  for (const char* admitted : {"window:title", "window:is_maximized", "app:version", "event:emit", "path:join",
                               "menu:popup", "image:new", "resources:close", "webview:list_webviews"})
    EXPECT_TRUE(authority().check(from_main(admitted)).ok) << admitted;
  // Commands outside every default set are refused, and so are unknown commands in a known group
  // (app:unknown) and commands of a group that has no manifest (fs:read_file).
  for (const char* refused : {"window:set_title", "app:exit", "app:restart", "window:close", "window:hide",
                              "window:set_size", "webview:create_webview_window", "app:unknown", "fs:read_file"})
    EXPECT_FALSE(authority().check(from_main(refused)).ok) << refused;
}

TEST(CommandAuthority, RefusesRemotePagesAndOtherWindows) {
  CommandCall remote = from_main("window:title");
  remote.local_page = false;
  EXPECT_FALSE(authority().check(remote).ok);
  // The refusal of a remote page says why in its error text.
  EXPECT_NE(authority().check(remote).error.find("remote page"), std::string::npos);
  // The window label is matched exactly: a different case, a suffix or an empty label all fail.
  for (const char* label : {"other", "Main", "main2", ""}) {
    CommandCall other{"window:title", label, "main", true};
    EXPECT_FALSE(authority().check(other).ok) << label;
  }
}

// tray:new is in tray's default set, so check passes. route_command also needs the group to be
// registered, and registered_command_groups lists 8 of the 9 groups with no tray, so routing fails
// with an error naming tray.
TEST(CommandAuthority, ATrayCallPassesTheCheckAndFailsForWantOfTheGroup) {
  const CommandCall tray = from_main("tray:new");
  EXPECT_TRUE(authority().check(tray).ok);
  CommandDecision routed = route_command(authority(), tray);
  EXPECT_FALSE(routed.ok);
  EXPECT_NE(routed.error.find("tray"), std::string::npos);
  EXPECT_TRUE(route_command(authority(), from_main("window:title")).ok);
  // Routing still refuses whatever check refuses.
  EXPECT_FALSE(route_command(authority(), from_main("window:set_title")).ok);
  const auto groups = registered_command_groups();
  EXPECT_EQ(std::count(groups.begin(), groups.end(), "tray"), 0);
  EXPECT_EQ(groups.size(), 8u);
}

}  // namespace
}  // namespace tavelo
