#pragma once
// What the host needs of the desktop web-view shell, and nothing more. The Linux
// implementation (GTK 3 + WebKitGTK) is in gtk_shell.cpp; tests provide their own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/configuration.h"

namespace tavelo {

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Requests to the window's event loop; false when the request failed.
  virtual bool maximize() = 0;
  virtual bool show() = 0;
};

class ShellApplication {
 public:
  virtual ~ShellApplication() = default;
  // The window holding the web view with this label (exact, case-sensitive), or nullptr.
  virtual ShellWindow* get_webview_window(std::string_view label) = 0;
  // Creates the configured windows, calls the setup step once, runs the event loop on the
  // calling thread and ends the process: 0 when the last window was closed, 101 with
  // "Failed to setup app: …" when a window or the setup step failed.
  [[noreturn]] virtual void run() = 0;
};

// Gives true on success; false stops the program.
using SetupStep = std::function<bool(ShellApplication&)>;

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void set_setup(SetupStep step) = 0;
  // Takes over the context; nullptr with `error` set when the application cannot be built.
  virtual std::unique_ptr<ShellApplication> build(ApplicationContext context, std::string& error) = 0;
};

// The Linux shell: GTK 3 windows with WebKitGTK web views, pages served by the origin server.
std::unique_ptr<ShellBuilder> create_gtk_shell_builder();

// A start-up failure: the report on the error stream, then exit code 101 at once.
[[noreturn]] void fatal_error(const std::string& text);

}  // namespace tavelo
