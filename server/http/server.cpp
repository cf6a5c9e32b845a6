#include "http/server.hpp"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "core/text.hpp"
#include "db/sesiones_store.hpp"
#include "http/lista_guardada.hpp"
#include "http/memory_budget.hpp"
#include "http/refusals.hpp"
#include "http/request_log.hpp"
#include "http/slow_lane.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

// The value of the head's first header called `name` (lower case), blanks trimmed; "" when none.
std::string header_in(std::string_view head, std::string_view name) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    const size_t begin = at + 2, end = head.find("\r\n", begin);
    std::string_view line = head.substr(begin, end - begin);
    at = end;
    if (line.size() <= name.size() || line[name.size()] != ':' || to_lower_ascii(line.substr(0, name.size())) != name)
      continue;
    return trim(line.substr(name.size() + 1));
  }
  return {};
}

std::string header_value(const FrontRequest& req, std::string_view name) {
  return header_in(std::string_view(req.bytes).substr(0, req.head_size), name);
}

// The address a client without a session is known by: behind the proxy, the one it names.
std::string proxied_address(const ServerSettings& settings, std::string_view head) {
  if (!settings.behind_proxy) return {};
  std::string real = header_in(head, "x-real-ip");
  return real.size() <= 64 ? real : std::string();
}

// Uploads (multipart bodies) go to the bulk lane whatever their size: a small image can decode to
// tens of megabytes of pixels, work no event loop should wait on.
bool is_upload(const FrontRequest& req) {
  return to_lower_ascii(header_value(req, "content-type")).starts_with("multipart/");
}

std::string path_of(const FrontRequest& req) { return req.target.substr(0, req.target.find('?')); }

// Whose work a request is, for the lanes that serve accounts in turn (writes and bulk): its
// signed-in account, however many sessions one holds; the client's address for a request
// without a valid session. Read on a worker of the lane (it asks the database), never on a loop.
std::string account_of(const Api& api, const FrontRequest& req) {
  const std::string authorization = header_value(req, "authorization");
  if (authorization.starts_with("Bearer ") && authorization.size() > 7) {
    try {
      if (auto sesion = find_session(api.db(), authorization.substr(7))) {
        std::string key = "u";
        key += std::to_string(sesion->usuario_id);
        return key;
      }
    } catch (const std::exception&) {
      // The database is short of descriptors or busy: the request's own handler will say so.
    }
  }
  const std::string real = proxied_address(api.settings(), std::string_view(req.bytes).substr(0, req.head_size));
  std::string key = "a";
  key += real.empty() ? req.peer_ip : real;
  return key;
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
    // The page reads a reply's validator to ask next time whether the reply changed.
    res.set_header("Access-Control-Expose-Headers", "ETag");
  }
  if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
  if (!allowed) {
    send_error(res, 403, "Origen no permitido");
    return httplib::Server::HandlerResponse::Handled;
  }
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, If-None-Match");
  res.set_header("Access-Control-Max-Age", "600");
  return httplib::Server::HandlerResponse::Handled;
}

std::atomic<Front*> running_front{nullptr};

// Every kept-alive browser and slow client holds a descriptor: take what the system
// allows, and return how many that is.
size_t raise_descriptor_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
    ::getrlimit(RLIMIT_NOFILE, &rl);
  }
  return rl.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<size_t>(rl.rlim_cur);
}

// Connections may take only what is left once what the threads really hold is set aside: each
// worker's database connection keeps its file and its WAL open (the shared-memory index is one for
// the process, a large sort's temporary file comes and goes), each loop its epoll and wake
// descriptors; and a few stay for the listener, logs, stored uploads and the odd temporary file. A
// file being sent may be open on every connection.
size_t connection_cap(size_t descriptors, size_t loops, size_t workers) {
  const size_t reserved = 48 + loops * 2 + workers * 2;
  if (descriptors <= reserved + 32) return 16;
  return std::min<size_t>((descriptors - reserved) / 2, 60000);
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
  register_upload_serving(server, settings);
}

int serve(HttpServer& server, const Api& api, ServerSettings& settings) {
  // glibc keeps large freed blocks in per-thread arenas, so a burst of uploads would
  // stay resident long after their bodies are freed. Blocks from 1 MiB up are
  // mapped on their own (a fixed threshold: glibc would raise it after the first
  // free) and go back to the system when freed.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  // Fixing that threshold leaves the trim threshold at 128 KiB, so every listing's reply
  // buffers (a few hundred KiB, below the threshold) were handed back and faulted in again
  // on each request. Free space at an arena's top is kept up to a few of those blocks.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  size_t cores = std::max(2u, std::thread::hardware_concurrency());
  // Each thread would otherwise get an arena of its own (up to eight per core), and a large list
  // built on one worker after another leaves a little in each that no trim can hand back: the
  // threads share one arena per core instead.
  ::mallopt(M_ARENA_MAX, static_cast<int>(cores));

  FrontLimits limits;
  limits.max_body_bytes = kMaxRequestBytes;
  // The loops only read requests and write replies: every request is run by a lane of worker
  // threads, so a loop never waits on the database (a write waits for its lock, up to the busy
  // timeout) nor on a handler, and a kept-alive client's next request is always read in time.
  // Reads and writes have lanes of their own, so reads go on while writes queue for the lock.
  // Requests that take long by design have theirs too: uploads and large bodies one, whose
  // memory the working-memory budget bounds, password checks another, so a sign-in never
  // queues behind a burst of uploads. Each thread keeps its own database connection.
  limits.loops = std::clamp<size_t>(cores, 4, 16);
  const size_t read_threads = std::clamp<size_t>(cores * 2, 8, 64);
  const size_t write_threads = std::clamp<size_t>(cores, 4, 16);
  const size_t password_threads = std::clamp<size_t>(cores, 4, 16);
  const size_t bulk_threads = std::clamp<size_t>(cores / 2, 2, 8);
  const size_t descriptors = raise_descriptor_limit();
  limits.max_connections =
      connection_cap(descriptors, limits.loops, read_threads + write_threads + password_threads + bulk_threads);
  // Replies advertise an idle time of 5 s (httplib's `Keep-Alive: timeout=5`), past which clients
  // stop reusing a connection; it is kept three times that, so a busy client whose timer fires
  // late never sends a request on a connection just closed. Under a descriptor shortage an idle
  // connection still gives way to a newcomer.
  limits.idle_timeout = std::chrono::seconds(15);
  SlowLane read_lane(read_threads, 4096);
  // Accounts in turn, a couple of one account's writes at a time (they take the database's lock one
  // after another anyway), and a quarter of the queue each: one account's flood of writes never
  // stands ahead of another account's write.
  SlowLane write_lane(write_threads, 4096, 2, 1024);
  SlowLane password_lane(password_threads, 1024);
  // Accounts in turn, one job of each at a time: a burst of one account's heavy decodes waits
  // behind the others' jobs instead of holding every thread and the memory budget.
  SlowLane bulk_lane(bulk_threads, 1024, 1, 64);
  FrontHandlers handlers;
  handlers.request = [&](FrontRequest&& req, FrontReply reply) {
    const std::string path = path_of(req);
    // A kept list already built is answered here, as cheaply as a file: a hop to a lane and back
    // would cost more than the reply. Anything more (a build) goes on to the read lane.
    if (req.method == "GET" && api.is_kept_list(req.method, path)) {
      FrontRequest kept_copy = req;
      ListOnLoop attempt;
      bool close = false;
      FrontFile file;
      std::string out = server.handle(std::move(req), close, file);
      if (!attempt.deferred()) {
        reply(std::move(out), std::move(file), close);
        return;
      }
      req = std::move(kept_copy);
    }
    const bool bulk = req.body().size() > kLargeBody || is_upload(req);
    const bool reads = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
    SlowLane& lane = bulk                                ? bulk_lane
                     : api.is_slow(req.method, path)     ? password_lane
                     : reads                             ? read_lane
                                                         : write_lane;
    auto shared = std::make_shared<FrontRequest>(std::move(req));
    auto run = [&server, shared, reply] {
      bool close = false;
      FrontFile file;
      std::string out = server.handle(std::move(*shared), close, file);
      reply(std::move(out), std::move(file), close);
    };
    auto busy = [&settings, shared, reply] {
      log_request_line(shared->method, shared->target, status_of(FrontRefusal::busy), shared->started);
      reply(json_refusal(settings, *shared, FrontRefusal::busy), true);
    };
    bool queued = &lane == &bulk_lane || &lane == &write_lane
                      ? lane.post(std::move(run), [&api, shared] { return account_of(api, *shared); }, busy)
                      : lane.post(std::move(run));
    if (!queued) busy();
  };
  // Each route takes bodies up to what it declares (kBodyCap unless more): a larger one is
  // refused from its head, never read nor buffered.
  handlers.body_allowed = [&api](const FrontRequest& req, size_t length) {
    if (length <= kBodyCap) return true;
    const SlowRoute* route = api.large_route(req.method, path_of(req));
    return route && length <= route->max_body;
  };
  handlers.refusal = [&settings, &api](const FrontRequest& req, FrontRefusal why) {
    const SlowRoute* route = why == FrontRefusal::body_too_large ? api.large_route(req.method, path_of(req)) : nullptr;
    return refusal_content(settings, req, why, route ? route->too_large : nullptr);
  };
  // A client's share of what the front holds: its session, or its address without one.
  handlers.client = [&settings](const FrontRequest&, std::string_view head) {
    return header_in(head, "authorization").empty() ? proxied_address(settings, head) : std::string();
  };
  handlers.refused = [](const FrontRequest& req, int status) {
    log_request_line(req.method, req.target, status, req.started);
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
  std::cout << "tavelo-server takes up to " << front.connection_cap() << " connections (" << descriptors
            << " descriptors)" << std::endl;
  std::cout << "tavelo-server listening on " << settings.public_origin << std::endl;
  front.run();
  running_front = nullptr;
  return 0;
}

}  // namespace tavelo
