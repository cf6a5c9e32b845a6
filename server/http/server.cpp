#include "http/server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "api/registry.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

using Clock = std::chrono::steady_clock;
// Each request is handled start to end on one worker thread.
thread_local Clock::time_point request_started;

bool origin_allowed(const ServerSettings& settings, const std::string& origin) {
  return std::find(settings.page_origins.begin(), settings.page_origins.end(), origin) != settings.page_origins.end();
}

// CORS: only the page's origins get the allow headers; a preflight from any
// other origin is refused.
httplib::Server::HandlerResponse cors(const ServerSettings& settings, const httplib::Request& req,
                                      httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  const bool allowed = !origin.empty() && origin_allowed(settings, origin);
  if (allowed) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
  if (!allowed) {
    send_error(res, 403, "Origen no permitido");
    return httplib::Server::HandlerResponse::Handled;
  }
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  res.set_header("Access-Control-Max-Age", "600");
  return httplib::Server::HandlerResponse::Handled;
}

// The request's path only: queries may carry reset or invitation tokens, and
// headers and bodies carry session tokens and passwords, so none is logged.
std::string loggable_path(const std::string& path) {
  std::string out;
  out.reserve(std::min<size_t>(path.size(), 200));
  for (char c : path.substr(0, 200)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

void log_request(const httplib::Request& req, const httplib::Response& res) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - request_started).count();
  std::string line = req.method + ' ' + loggable_path(req.path) + ' ' + std::to_string(res.status) + ' ' +
                     std::to_string(micros / 1000) + '.' + std::to_string((micros % 1000) / 100) + "ms\n";
  static std::mutex out_mutex;
  std::lock_guard<std::mutex> lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

const char* default_message(int status) {
  switch (status) {
    case 400: return "Petición no válida";
    case 404: return "Recurso no encontrado";
    case 405: return "Método no permitido";
    case 413: return "El contenido enviado es demasiado grande";
    case 414: return "La dirección es demasiado larga";
    default: return "Error en la petición";
  }
}

}  // namespace

void configure_server(httplib::Server& server, Api& api) {
  const ServerSettings& settings = api.settings();
  // Browsers keep idle connections open; enough workers that 50+ of them don't starve others.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_keep_alive_max_count(1000);
  // Small JSON replies: without this, Nagle's algorithm and delayed ACKs add ~40 ms.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxRequestBytes);
  // httplib's default adds SO_REUSEPORT, which would let a second server share our port silently.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server.set_pre_routing_handler([&settings](const httplib::Request& req, httplib::Response& res) {
    request_started = Clock::now();
    res.set_header("X-Content-Type-Options", "nosniff");
    return cors(settings, req, res);
  });
  // Refusals raised by httplib itself (unknown route, body too large, bad request
  // line) get the same JSON shape as ours.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_error(res, res.status, default_message(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_logger(log_request);

  register_upload_serving(server, settings);
  register_all_routes(api);
}

}  // namespace tavelo
