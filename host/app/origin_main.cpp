// tavelo-origin: serves the embedded web application on the local origin without a window,
// for browser tests and for looking at the page in another browser.
//
//   tavelo-origin [--port N]      (default 18470)
//
// Prints one line when it answers, and stops cleanly on SIGTERM or SIGINT.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "embed/embedded_file_table.h"
#include "embed/origin_server.h"

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  tavelo::LocalOrigin origin;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::uint16_t> port;
    if (arg == "--port" && i + 1 < argc) port = parse_port(argv[++i]);
    else if (arg.rfind("--port=", 0) == 0) port = parse_port(arg.substr(7));
    if (!port) {
      std::cerr << "usage: tavelo-origin [--port N]   (N from 1 to 65535, default 18470)\n";
      return 2;
    }
    origin.port = *port;
  }

  // Signals are taken by sigwait below, never by the serving threads.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  tavelo::OriginServer server(tavelo::builtin_embedded_file_table(), origin);
  if (auto error = server.start()) {
    std::cerr << "tavelo-origin: " << *error << "\n";
    return 1;
  }
  std::cout << "tavelo-origin: serving " << origin.start_address() << " on 127.0.0.1:" << origin.port
            << std::endl;
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return 0;
}
