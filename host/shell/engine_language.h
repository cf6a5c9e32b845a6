#pragma once
// The engine speaks Spanish whatever the system's locale: its own texts (validation bubbles,
// file fields) and the toolkit's (file chooser) come from their gettext catalogues, read in the
// UI process and in the web processes it spawns, which inherit this process's environment.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavelo {

struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;  // none: unset
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
using LocaleUsable = std::function<bool(const std::string& name)>;

// The changes that make gettext pick the Spanish catalogues, given the current variables and
// whether a locale name can be loaded. gettext ignores LANGUAGE while messages are in the C
// locale, so those move to C.UTF-8 (built into glibc); every other category keeps what the user
// chose, unless a locale the user named is not installed: the C library would then put every
// category in C, and C.UTF-8 takes its place.
std::vector<EnvironmentChange> spanish_messages_environment(const EnvironmentLookup& lookup,
                                                            const LocaleUsable& usable);

// Applies them to this process; called before the toolkit starts and before any thread exists.
void speak_spanish_before_init();

}  // namespace tavelo
