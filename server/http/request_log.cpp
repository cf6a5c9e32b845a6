#include "http/request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <httplib.h>

namespace tavelo {

namespace {

int log_fd = -1;

// Control bytes would let a client forge lines of their own.
std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(std::min<size_t>(text.size(), 200));
  for (char c : text.substr(0, 200)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

// Paths whose next part is a key in itself: a card session's id is all that paying its receipt
// takes (/api/checkout/<id>/pagar), and the board reads its state by it. Other keys (the
// invitation code, the reset token, bearer tokens) travel in queries, bodies and headers, which
// are never logged.
constexpr std::string_view kKeyFollows[] = {"/api/pagos/verificar-sesion/", "/api/checkout/"};

}  // namespace

std::string loggable_path(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  // Read as the router reads it: "/api/%63heckout/<id>" reaches the checkout too.
  if (path.find('%') != std::string::npos) path = httplib::detail::decode_url(path, false);
  for (std::string_view prefix : kKeyFollows) {
    if (!std::string_view(path).starts_with(prefix)) continue;
    size_t end = path.find('/', prefix.size());
    return loggable(std::string(prefix) + "***" + (end == std::string::npos ? "" : path.substr(end)));
  }
  return loggable(path);
}

void open_request_log(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the request log " + path + ": " + std::strerror(errno));
  if (log_fd >= 0) ::close(log_fd);
  log_fd = fd;
}

void log_request_line(const std::string& method, const std::string& target, int status,
                      std::chrono::steady_clock::time_point started) {
  if (log_fd < 0) return;
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  std::string path = loggable_path(target);
  std::string line = loggable(method.empty() ? "-" : method) + ' ' + (path.empty() ? "-" : path) + ' ' +
                     std::to_string(status) + ' ' + std::to_string(micros / 1000) + '.' +
                     std::to_string((micros % 1000) / 100) + "ms\n";
  // One write per line (O_APPEND): lines of different threads never interleave.
  [[maybe_unused]] auto n = ::write(log_fd, line.data(), line.size());
}

}  // namespace tavelo
