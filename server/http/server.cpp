#include "http/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "api/registry.hpp"
#include "http/file_reply.hpp"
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

void log_line(const std::string& method, const std::string& path, int status, Clock::time_point started) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  std::string line = loggable_path(method.empty() ? "-" : method) + ' ' + loggable_path(path.empty() ? "-" : path) +
                     ' ' + std::to_string(status) + ' ' + std::to_string(micros / 1000) + '.' +
                     std::to_string((micros % 1000) / 100) + "ms\n";
  static std::mutex out_mutex;
  std::lock_guard<std::mutex> lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void log_request(const httplib::Request& req, const httplib::Response& res) {
  log_line(req.method, req.path, res.status, request_started);
}

// The path of a request target, without its query (which may carry tokens).
std::string target_path(const std::string& target) { return target.substr(0, target.find('?')); }

// The request's bytes as httplib reads them; its reply is collected, never written
// to the socket from here.
class BufferStream : public httplib::Stream {
 public:
  BufferStream(const FrontRequest& req, std::string& out) : req_(req), out_(out) {}
  bool is_readable() const override { return pos_ < req_.bytes.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, req_.bytes.size() - pos_);
    std::memcpy(ptr, req_.bytes.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = req_.peer_ip;
    port = req_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = req_.local_ip;
    port = req_.local_port;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool all_read() const { return pos_ == req_.bytes.size(); }

 private:
  const FrontRequest& req_;
  std::string& out_;
  size_t pos_ = 0;
};

// Threads for the requests that take long by design (password hashing, large
// uploads), so the loops that run everything else never wait on them. The queue is
// bounded: past it such a request is answered 503 at once.
class SlowLane {
 public:
  SlowLane(size_t threads, size_t max_queue) : max_queue_(max_queue) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~SlowLane() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  bool post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.size() >= max_queue_) return false;
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  size_t max_queue_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};

// The sign-in calls hash passwords (tens of milliseconds each); large bodies are uploads.
bool takes_long(const FrontRequest& req) {
  return (req.method == "POST" && req.target.rfind("/api/auth/", 0) == 0 && req.target != "/api/auth/logout") ||
         req.body().size() > 256 * 1024;
}

const char* refusal_message(FrontRefusal why) {
  switch (why) {
    case FrontRefusal::bad_request: return "Petición no válida";
    case FrontRefusal::bad_length: return "La longitud del contenido no es válida";
    case FrontRefusal::second_host: return "La petición lleva más de una cabecera Host";
    case FrontRefusal::target_too_long: return "La dirección es demasiado larga";
    case FrontRefusal::too_many_headers: return "La petición tiene demasiadas cabeceras";
    case FrontRefusal::head_too_large: return "Las cabeceras de la petición son demasiado grandes";
    case FrontRefusal::chunked: return "El cuerpo debe enviarse con Content-Length, sin Transfer-Encoding";
    case FrontRefusal::compressed: return "El cuerpo no puede enviarse comprimido";
    case FrontRefusal::expectation: return "Expectativa no admitida";
    case FrontRefusal::body_too_large: return "El contenido enviado es demasiado grande";
    case FrontRefusal::too_slow: return "La petición tardó demasiado en llegar";
    case FrontRefusal::busy: return "El servidor está ocupado; inténtalo de nuevo en unos segundos";
  }
  return "Petición no válida";
}

// What a refusal made before the request reached httplib says: one by the front,
// or for a request the slow lane has no room for.
RefusalContent refusal_content(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why) {
  RefusalContent content{"application/json; charset=utf-8",
                         {{"X-Content-Type-Options", "nosniff"}},
                         json{{"mensaje", refusal_message(why)}}.dump()};
  // The page reads the message only when the reply carries its origin.
  if (req.origin && origin_allowed(settings, *req.origin)) {
    content.headers.emplace_back("Access-Control-Allow-Origin", *req.origin);
    content.headers.emplace_back("Vary", "Origin");
  }
  return content;
}

std::string json_refusal(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why) {
  return refusal_reply(why, refusal_content(settings, req, why));
}

std::atomic<Front*> running_front{nullptr};

const char* default_message(int status) {
  switch (status) {
    case 400: return refusal_message(FrontRefusal::bad_request);
    case 404: return "Recurso no encontrado";
    case 405: return "Método no permitido";
    case 413: return refusal_message(FrontRefusal::body_too_large);
    case 414: return refusal_message(FrontRefusal::target_too_long);
    default: return "Error en la petición";
  }
}

}  // namespace

void configure_server(httplib::Server& server, Api& api) {
  const ServerSettings& settings = api.settings();
  // The front checks this before reading; httplib checks it again.
  server.set_payload_max_length(kMaxRequestBytes);
  // Only advertised in Keep-Alive: the front keeps a connection while it is in use.
  server.set_keep_alive_max_count(1000);

  server.set_pre_routing_handler([&settings](const httplib::Request& req, httplib::Response& res) {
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

std::string HttpServer::handle(const FrontRequest& req, bool& close, FrontFile& file) {
  static_assert(std::is_same_v<decltype(&HttpServer::process_request),
                               bool (httplib::Server::*)(httplib::Stream&, bool, bool&,
                                                         const std::function<void(httplib::Request&)>&)>,
                "httplib::Server::process_request changed: see the note at HttpServer");
  std::string out;
  BufferStream stream(req, out);
  FileReplyCatcher catcher;
  request_started = Clock::now();
  bool closed = req.wants_close;
  process_request(stream, req.wants_close, closed, [&catcher](httplib::Request& parsed) {
    // One range is for file replies alone. Several are answered with the whole
    // reply: httplib would repeat the bytes as often as they are asked for
    // ("0-,0-,0-..."), in memory.
    catcher.hold_range(parsed);
  });
  file = catcher.take(out, req.method == "HEAD");
  // A refusal that left part of the body unread (say, too many multipart parts)
  // ends the connection, as does anything httplib wanted closed.
  close = closed || !stream.all_read() || out.empty();
  if (out.empty()) out = json_refusal(ServerSettings{}, req, FrontRefusal::bad_request);
  return out;
}

int serve(HttpServer& server, ServerSettings& settings) {
  // Every kept-alive browser and slow client holds a descriptor: take what the
  // system allows.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  FrontLimits limits;
  limits.max_body_bytes = kMaxRequestBytes;
  size_t cores = std::max(2u, std::thread::hardware_concurrency());
  // Requests reach a loop only once read whole, so each loop runs them itself, but
  // for the few that take long by design, which go to the slow lane. Each thread
  // keeps its own database connection.
  limits.loops = std::clamp<size_t>(cores * 2, 8, 64);
  SlowLane slow_lane(std::clamp<size_t>(cores, 4, 16), 1024);
  FrontHandlers handlers;
  handlers.request = [&server, &slow_lane, &settings](FrontRequest&& req, FrontReply reply) {
    if (takes_long(req)) {
      auto shared = std::make_shared<FrontRequest>(std::move(req));
      bool queued = slow_lane.post([&server, shared, reply] {
        bool close = false;
        FrontFile file;
        std::string out = server.handle(*shared, close, file);
        reply(std::move(out), std::move(file), close);
      });
      if (!queued) {
        log_line(shared->method, target_path(shared->target), status_of(FrontRefusal::busy), shared->started);
        reply(json_refusal(settings, *shared, FrontRefusal::busy), true);
      }
      return;
    }
    bool close = false;
    FrontFile file;
    std::string out = server.handle(req, close, file);
    reply(std::move(out), std::move(file), close);
  };
  handlers.refusal = [&settings](const FrontRequest& req, FrontRefusal why) {
    return refusal_content(settings, req, why);
  };
  handlers.refused = [](const FrontRequest& req, int status) {
    log_line(req.method, target_path(req.target), status, req.started);
  };
  Front front(limits, std::move(handlers));
  int error = 0;
  int port = front.bind(settings.listen_host, settings.port, error);
  if (port <= 0) {
    std::cerr << "tavelo-server: cannot listen on " << settings.listen_host << ':' << settings.port << ": "
              << std::strerror(error) << std::endl;
    return 1;
  }
  settings.port = port;
  std::string host = settings.listen_host.find(':') != std::string::npos ? "[" + settings.listen_host + "]"
                                                                          : settings.listen_host;
  settings.public_origin = "http://" + host + ":" + std::to_string(port);
  running_front = &front;
  std::signal(SIGINT, [](int) { if (Front* f = running_front.load()) f->stop(); });
  std::signal(SIGTERM, [](int) { if (Front* f = running_front.load()) f->stop(); });
  std::cout << "tavelo-server listening on " << settings.public_origin << std::endl;
  front.run();
  running_front = nullptr;
  return 0;
}

}  // namespace tavelo
