/*
 * Computes the environment changes as a pure function of an injected variable lookup and locale
 * check, so it can run without touching the process. speak_spanish_before_init supplies getenv and
 * newlocale and applies the changes with setenv and unsetenv in the order returned; that order
 * matters where a variable is unset and then LANG is set.
 */
#include "shell/engine_language.h"

#include <locale.h>

#include <cstdlib>

namespace tavelo {
namespace {

// The categories besides LC_MESSAGES.
constexpr const char* other_categories[] = {"LC_CTYPE",   "LC_NUMERIC", "LC_TIME",    "LC_COLLATE",
                                            "LC_MONETARY", "LC_PAPER",  "LC_NAME",    "LC_ADDRESS",
                                            "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

}  // namespace

std::vector<EnvironmentChange> spanish_messages_environment(const EnvironmentLookup& lookup,
                                                            const LocaleUsable& usable) {
  // An empty variable is treated as unset, as the C library treats empty locale variables.
  auto set = [&](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  const auto all = set("LC_ALL");
  // Precedence is LC_ALL, then the category's own variable, then LANG, then "C". With only
  // LANG=fr_FR.UTF-8 set, every category is "fr_FR.UTF-8".
  auto effective = [&](const char* category) {
    return all ? *all : set(category).value_or(set("LANG").value_or("C"));
  };
  // LANGUAGE is set in every outcome; it alone chooses the catalogue once messages are not in C.
  std::vector<EnvironmentChange> changes{{"LANGUAGE", "es_ES:es"}};
  const std::string messages = effective("LC_MESSAGES");
  bool installed = usable(messages);
  // && stops at the first unusable locale, so no further newlocale calls are made.
  for (const char* category : other_categories) installed = installed && usable(effective(category));
  if (!installed) {
    // One category naming a locale that is not installed would put every category in C.
    changes.push_back({"LC_ALL", "C.UTF-8"});
    return changes;
  }
  // Messages already in a real locale: LANGUAGE is enough.
  if (messages != "C" && messages != "POSIX") return changes;
  // Example: LC_ALL=C gives unset LC_ALL, LANG=C, unset every category variable that is set (it
  // would override LANG), then LC_MESSAGES=C.UTF-8.
  if (all) {
    // LC_ALL would override LC_MESSAGES: its value becomes every other category's through LANG.
    changes.push_back({"LC_ALL", std::nullopt});
    changes.push_back({"LANG", *all});
    for (const char* name : other_categories)
      if (set(name)) changes.push_back({name, std::nullopt});
  }
  changes.push_back({"LC_MESSAGES", "C.UTF-8"});
  return changes;
}

void speak_spanish_before_init() {
  auto lookup = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto usable = [](const std::string& name) {
    // A null base with LC_ALL_MASK loads the named locale for every category; a name that is not
    // installed returns 0.
    locale_t loaded = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (loaded) freelocale(loaded);
    return loaded != static_cast<locale_t>(0);
  };
  for (const auto& change : spanish_messages_environment(lookup, usable)) {
    if (change.value) setenv(change.name.c_str(), change.value->c_str(), 1);
    else unsetenv(change.name.c_str());
  }
}

}  // namespace tavelo
