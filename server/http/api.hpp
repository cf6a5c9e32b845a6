// Route registration with role guards. Every family registers its calls through
// an Api: paths are given without the "/api" prefix, each route names who may
// call it, and the handler receives the signed-in caller (user and community).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "http/reply.hpp"

namespace tavelo {

// The four role sets the page's gates show, enforced on every call.
enum class Roles {
  todos,              // every signed-in user of the community
  junta,              // admin or presidente (per-item controls)
  junta_y_operador,   // admin, presidente or superadmin (administration views, create buttons)
  operador,           // superadmin alone (back office)
};

bool role_allowed(Roles roles, const std::string& rol);

// The signed-in user as the token names them. `comunidad_id` is the token's
// community (the operator's switch issues a token for another one).
struct Caller {
  int64_t usuario_id = 0;
  int64_t comunidad_id = 0;
  std::string rol;
  std::string nombre;
  std::string email;
  std::string piso;

  bool is_board() const { return rol == "admin" || rol == "presidente"; }
};

struct ServerSettings {
  std::string listen_host = "127.0.0.1";
  int port = 8787;
  std::string data_dir;
  std::string uploads_dir;                 // data_dir + "/uploads"
  std::vector<std::string> page_origins;   // CORS; the first one builds links back to the page
  std::string public_origin;               // this server's own origin, e.g. http://127.0.0.1:8787
  // Behind the reverse proxy (deploy/nginx) every peer is the proxy: the client's
  // address is then taken from its X-Real-IP header, and only then.
  bool behind_proxy = false;

  const std::string& page_origin() const { return page_origins.front(); }
};

// What a route's work costs. `slow` work (hashing a password) runs in the worker
// pool, off the event loops, and the reverse proxy rate-limits it per address
// (deploy/nginx/tavelo.conf lists the same routes; a test compares the two). A `kept` list
// (send_kept_list) is answered by the loop that read the request when its version is kept
// already, and by the read lane otherwise.
enum class Work { quick, slow, kept };

// The body a route takes unless it declares more: a sign-in, a query, a whole form of the page
// fits in a few kilobytes. Only uploads, imports and the settings form need more.
inline constexpr size_t kBodyCap = 64 * 1024;
// Beside a form's file: its other fields and the parts' headers.
inline constexpr size_t kFormRoom = 64 * 1024;

// What a route declares beside its handler: its work, and the largest body it takes. A request
// for it whose Content-Length is larger is answered 413 before its body is read.
struct Declared {
  Work work = Work::quick;
  size_t max_body = kBodyCap;
  const char* too_large = nullptr;  // the 413's `mensaje`; the front's own when null
  Declared() = default;
  Declared(Work w) : work(w) {}  // NOLINT: a route declared slow takes what any route takes
};
// A route taking bodies of up to `bytes` (an upload, an import), refused past it with `mensaje`.
inline Declared body_up_to(size_t bytes, const char* mensaje) {
  Declared d;
  d.max_body = bytes;
  d.too_large = mensaje;
  return d;
}

// A route declared slow, or taking more than kBodyCap: its method and httplib path pattern, "/api"
// included.
struct SlowRoute {
  std::string method;
  std::string pattern;
  std::regex matcher;
  size_t max_body = kBodyCap;
  const char* too_large = nullptr;
};

// A read's validator (`ETag`): its body's bytes, hashed. A GET whose `If-None-Match` names the
// reply's validator, or is "*", is answered 304 without a body, so the page neither receives nor
// parses a large list that has not changed since it last read it.
std::string reply_validator(std::string_view body);
bool validator_matches(const std::string& if_none_match, const std::string& validator);
void answer_conditionally(const httplib::Request& req, httplib::Response& res);

using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Caller&)>;
using PublicHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class Api {
 public:
  Api(httplib::Server& server, Db& db, const ServerSettings& settings)
      : server_(server), db_(db), settings_(settings) {}

  // Guarded calls: a missing or unknown token → 401, a role outside `roles` → 403.
  void get(const std::string& path, Roles roles, Handler h, Declared declared = {});
  void post(const std::string& path, Roles roles, Handler h, Declared declared = {});
  void put(const std::string& path, Roles roles, Handler h, Declared declared = {});
  void patch(const std::string& path, Roles roles, Handler h, Declared declared = {});
  void del(const std::string& path, Roles roles, Handler h, Declared declared = {});

  // Calls without a token (the sign-in screens).
  void get_public(const std::string& path, PublicHandler h, Declared declared = {});
  void post_public(const std::string& path, PublicHandler h, Declared declared = {});

  Db& db() const { return db_; }
  const ServerSettings& settings() const { return settings_; }

  // Whether a request for `path` (no query) reaches a route declared slow.
  bool is_slow(std::string_view method, const std::string& path) const;
  const std::vector<SlowRoute>& slow_routes() const { return slow_; }
  // Whether a request for `path` (no query) reaches a route declared `kept`.
  bool is_kept_list(std::string_view method, const std::string& path) const;
  // The route a request for `path` (no query) reaches when it takes more than kBodyCap; null
  // for every other path, which takes kBodyCap.
  const SlowRoute* large_route(std::string_view method, const std::string& path) const;

 private:
  using Register = httplib::Server& (httplib::Server::*)(const std::string&, httplib::Server::Handler);
  void route(const char* method, Register add, const std::string& path, httplib::Server::Handler h,
             const Declared& declared);

  httplib::Server& server_;
  Db& db_;
  const ServerSettings& settings_;
  std::vector<SlowRoute> slow_;
  std::vector<SlowRoute> large_;  // routes taking more than kBodyCap
  std::vector<std::string> kept_;  // "GET /api/…" of the kept lists' routes (fixed paths)
};

// Resolves the request's bearer token to its caller; throws 401 when there is none.
Caller authenticate(Db& db, const httplib::Request& req);
// The bearer token the request carries ("" when none).
std::string bearer_token(const httplib::Request& req);
// The client's address: the peer's, or the proxy's X-Real-IP when behind_proxy.
std::string client_address(const httplib::Request& req, const ServerSettings& settings);

// Runs a handler, turning ApiError into its JSON refusal, running out of memory
// into a 503 (the server is short, the request is not wrong) and anything else into a 500.
void run_guarded(const httplib::Request& req, httplib::Response& res, const std::function<void()>& body);

}  // namespace tavelo
