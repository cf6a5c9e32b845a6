// The environment that makes gettext read the engine's Spanish catalogues: every locale setting
// a user may have ends with messages in a locale that honours LANGUAGE, other categories as chosen.
#include <gtest/gtest.h>

#include <map>

#include "shell/engine_language.h"

namespace {

using Environment = std::map<std::string, std::string>;

Environment after(Environment env) {
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // Installed here: C.UTF-8 and en_US.UTF-8 only.
  auto usable = [](const std::string& name) {
    return name == "C" || name == "POSIX" || name == "C.UTF-8" || name == "en_US.UTF-8" || name == "en_GB.UTF-8";
  };
  for (const auto& change : tavelo::spanish_messages_environment(lookup, usable)) {
    if (change.value) env[change.name] = *change.value;
    else env.erase(change.name);
  }
  return env;
}

TEST(EngineLanguage, MessagesReadSpanishWhateverTheLocale) {
  const std::pair<Environment, Environment> cases[] = {
      // A plain Debian: C.UTF-8 honours LANGUAGE as it stands.
      {{{"LANG", "C.UTF-8"}}, {{"LANG", "C.UTF-8"}, {"LANGUAGE", "es_ES:es"}}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en_GB:en"}}, {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "es_ES:es"}}},
      // The C locale, or none, or one not installed: gettext would ignore LANGUAGE.
      {{}, {{"LANGUAGE", "es_ES:es"}, {"LC_MESSAGES", "C.UTF-8"}}},
      {{{"LANG", "C"}}, {{"LANG", "C"}, {"LANGUAGE", "es_ES:es"}, {"LC_MESSAGES", "C.UTF-8"}}},
      {{{"LANG", "POSIX"}, {"LC_MESSAGES", ""}}, {{"LANG", "POSIX"}, {"LANGUAGE", "es_ES:es"}, {"LC_MESSAGES", "C.UTF-8"}}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}},
       {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "es_ES:es"}, {"LC_MESSAGES", "C.UTF-8"}}},
      // A locale not installed, for any category: the C library would fall back to C for all.
      {{{"LANG", "gl_ES.UTF-8"}}, {{"LANG", "gl_ES.UTF-8"}, {"LANGUAGE", "es_ES:es"}, {"LC_ALL", "C.UTF-8"}}},
      {{{"LANG", "C.UTF-8"}, {"LC_TIME", "gl_ES.UTF-8"}},
       {{"LANG", "C.UTF-8"}, {"LC_TIME", "gl_ES.UTF-8"}, {"LANGUAGE", "es_ES:es"}, {"LC_ALL", "C.UTF-8"}}},
      // LC_ALL overrides LC_MESSAGES: its value moves to LANG, which the overridden categories
      // no longer hide.
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}},
       {{"LANG", "C"}, {"LANGUAGE", "es_ES:es"}, {"LC_MESSAGES", "C.UTF-8"}}},
      {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "C"}}, {{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "C"}, {"LANGUAGE", "es_ES:es"}}},
  };
  for (const auto& [before, expected] : cases) EXPECT_EQ(after(before), expected);
}

}  // namespace
