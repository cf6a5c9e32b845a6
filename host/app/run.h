#pragma once
// The run sequence: build the context on its own thread, build the shell application from
// it, run the event loop. Every seam has the program's behaviour by default; tests replace
// them to reach the failure cases.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/configuration.h"
#include "shell/shell.h"

namespace tavelo {

constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "gen-app-context";  // Linux allows 15 characters

// Runs `body` on a new thread with the given stack and name and waits for it to end; gives
// the system's error description when the thread cannot be started.
std::optional<std::string> run_on_new_thread(std::size_t stack_bytes, const char* name,
                                             const std::function<void()>& body);

struct RunSeams {
  EmbeddedFileTable files;
  std::function<std::unique_ptr<ShellBuilder>()> create_builder;
  std::function<std::optional<std::string>(std::size_t, const char*, const std::function<void()>&)> run_on_thread =
      run_on_new_thread;
  std::function<ApplicationContext(EmbeddedFileTable)> build_context =
      static_cast<ApplicationContext (*)(EmbeddedFileTable)>(build_app_context);
};

[[noreturn]] void run(const RunSeams& seams);

// The setup step: maximize the window "main", then show it; both results are ignored.
bool show_main_window_on_setup(ShellApplication& app);

}  // namespace tavelo
