/*
 * Registers the API's routes on the HTTP server so each runs one path: a bearer session token is
 * resolved to a caller, the caller's role is checked, the handler runs, and thrown errors become
 * status codes. GET replies also get an ETag hashed from their body and become a 304 when the page
 * already holds it. While registering, Api records which routes are slow, which are kept lists and
 * which accept bodies above the default cap, and answers those questions against the request path
 * decoded as the router decodes it.
 */
#include "http/api.hpp"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string_view>
#include <iostream>
#include <new>

#include "db/cuentas_store.hpp"
#include "db/sesiones_store.hpp"
#include "http/refusals.hpp"
#include "http/request_log.hpp"

namespace tavelo {

bool role_allowed(Roles roles, const std::string& rol) {
  switch (roles) {
    case Roles::todos:
      return rol == "vecino" || rol == "presidente" || rol == "admin" || rol == "superadmin";
    case Roles::junta:
      return rol == "presidente" || rol == "admin";
    case Roles::junta_y_operador:
      return rol == "presidente" || rol == "admin" || rol == "superadmin";
    case Roles::operador:
      return rol == "superadmin";
  }
  return false;
}

std::string bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The prefix is matched case-sensitively, and a header of exactly "Bearer " yields an empty
  // token, which authenticate refuses like a missing one.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

std::string client_address(const httplib::Request& req, const ServerSettings& settings) {
  // X-Real-IP counts only when behind_proxy is set; an empty value or one over 64 characters falls
  // back to the socket's address.
  if (settings.behind_proxy) {
    std::string real = req.get_header_value("X-Real-IP");
    if (!real.empty() && real.size() <= 64) return real;
  }
  return req.remote_addr;
}

// Each failed step ends in unauthorized(). The community comes from the session rather than the
// account, so a switched token acts in the community it was issued for, while role and name are
// read afresh on every request and a role change applies from the next call.
Caller authenticate(Db& db, const httplib::Request& req) {
  std::string token = bearer_token(req);
  if (token.empty()) unauthorized();
  auto sesion = find_session(db, token);
  if (!sesion) unauthorized();
  auto quien = find_identity(db, sesion->usuario_id);
  if (!quien) unauthorized();
  return Caller{.usuario_id = sesion->usuario_id,
                .comunidad_id = sesion->comunidad_id,
                .rol = std::move(quien->rol),
                .nombre = std::move(quien->nombre),
                .email = std::move(quien->email),
                .piso = std::move(quien->piso)};
}

void run_guarded(const httplib::Request& req, httplib::Response& res, const std::function<void()>& body) {
  // The error stream names the request as the request log does: a key in its path stays masked.
  auto where = [&req] { return req.method + ' ' + loggable_path(req.target); };
  // One write per line: the stream is unbuffered, and lines of concurrent requests must not
  // interleave.
  auto log = [](const std::string& line) { std::cerr << line + '\n' << std::flush; };
  // ApiError carries its own status, and StoreRefusal maps not_found to 404, conflict to 409 and
  // anything else to 400. A busy database or lack of memory answers 503 with Retry-After; any
  // other exception answers 500 with a fixed message.
  try {
    body();
  } catch (const ApiError& e) {
    send_error(res, e.status, e.what());
  } catch (const StoreRefusal& e) {
    using Kind = StoreRefusal::Kind;
    send_error(res, e.kind == Kind::not_found ? 404 : e.kind == Kind::conflict ? 409 : 400, e.what());
  } catch (const DbUnavailable& e) {
    // Descriptors are short (a flood of connections) or other writes held the database past
    // the busy timeout: the same call works a moment later.
    log("database unavailable in " + where() + ": " + e.what());
    res.set_header("Retry-After", std::to_string(kBusyRetrySeconds));
    send_error(res, 503, refusal_message(FrontRefusal::busy));
  } catch (const std::bad_alloc&) {
    log("out of memory in " + where());
    res.set_header("Retry-After", std::to_string(kBusyRetrySeconds));
    send_error(res, 503, "El servidor no tiene memoria suficiente en este momento. Inténtalo de nuevo en unos segundos.");
  } catch (const std::exception& e) {
    // The detail goes to the error stream only: it may name internals.
    log("error in " + where() + ": " + e.what());
    send_error(res, 500, "Error interno del servidor");
  }
}

std::string reply_validator(std::string_view body) {
  char out[48];
  // The validator is the body's hash as at least 16 hex digits, a dash and the length in hex, all
  // quoted: a 255-byte body ends in -ff. With a 64-bit size_t the longest form is 36 characters,
  // within the buffer.
  std::snprintf(out, sizeof out, "\"%016zx-%zx\"", std::hash<std::string_view>{}(body), body.size());
  return out;
}

bool validator_matches(const std::string& if_none_match, const std::string& validator) {
  // A list of validators, each perhaps weak ("W/" is ignored: the page compares bodies only), or
  // "*", which any reply there is to send matches.
  size_t at = 0;
  // For W/"a-1", "b-2" the items are "a-1" once W/ is dropped and "b-2" once the space is trimmed,
  // each compared whole with its quotes; an empty header gives no items and false.
  while (at < if_none_match.size()) {
    size_t end = if_none_match.find(',', at);
    if (end == std::string::npos) end = if_none_match.size();
    std::string_view item(if_none_match.data() + at, end - at);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == validator || item == "*") return true;
    at = end + 1;
  }
  return false;
}

void answer_conditionally(const httplib::Request& req, httplib::Response& res) {
  // Only a 200 with a body gets a validator; errors and empty replies pass through unchanged.
  if (res.status != 200 || res.body.empty()) return;
  // A route that keeps its reply knows its validator already.
  if (!res.has_header("ETag")) res.set_header("ETag", reply_validator(res.body));
  const std::string validator = res.get_header_value("ETag");
  // The page keeps what it parsed itself; nothing of a community goes into the engine's cache.
  if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  if (validator_matches(req.get_header_value("If-None-Match"), validator)) {
    // The ETag header stays on the 304 while its body is cleared.
    res.status = 304;
    res.body.clear();
  }
}

namespace {

// db is captured by reference, so it must outlive the server. Authentication runs before the role
// check and both before the handler, all inside run_guarded, so a refusal from any of them becomes
// an error reply.
httplib::Server::Handler guarded(Db& db, Roles roles, Handler h) {
  return [&db, roles, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    run_guarded(req, res, [&] {
      Caller caller = authenticate(db, req);
      if (!role_allowed(roles, caller.rol)) forbidden();
      h(req, res, caller);
    });
  };
}

// Public routes skip authentication and the role check but still get run_guarded's error mapping.
httplib::Server::Handler open_route(PublicHandler h) {
  return [h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    run_guarded(req, res, [&] { h(req, res); });
  };
}

}  // namespace

namespace {
// Decoded as the router decodes it ("%70assword" and "%u0070assword" reach the same handler).
std::string routed_path(const std::string& path) {
  return path.find('%') == std::string::npos ? path : httplib::detail::decode_url(path, false);
}
}  // namespace

// regex_match requires the whole decoded path to fit the pattern, and a route counts only for its
// own method.
bool Api::is_slow(std::string_view method, const std::string& path) const {
  if (slow_.empty()) return false;
  const std::string decoded = routed_path(path);
  for (const auto& r : slow_)
    if (r.method == method && std::regex_match(decoded, r.matcher)) return true;
  return false;
}

// Kept lists compare "METHOD /api/path" as plain strings, so only a route whose path is literal
// text can match.
bool Api::is_kept_list(std::string_view method, const std::string& path) const {
  if (kept_.empty()) return false;
  std::string route(method);
  route += ' ';
  route += routed_path(path);
  for (const auto& k : kept_)
    if (k == route) return true;
  return false;
}

// Returns the first large route matching method and decoded path, or nullptr when the route keeps
// kBodyCap.
const SlowRoute* Api::large_route(std::string_view method, const std::string& path) const {
  const std::string decoded = routed_path(path);
  for (const auto& r : large_)
    if (r.method == method && std::regex_match(decoded, r.matcher)) return &r;
  return nullptr;
}

void Api::route(const char* method, Register add, const std::string& path, httplib::Server::Handler h,
                const Declared& declared) {
  // The same "/api" path is both the pattern handed to the router and the regex kept here, so each
  // record is checked against what the router is given.
  if (declared.work == Work::slow) slow_.push_back({method, "/api" + path, std::regex("/api" + path)});
  if (declared.work == Work::kept) kept_.push_back(std::string(method) + " /api" + path);
  if (declared.max_body != kBodyCap)
    large_.push_back({method, "/api" + path, std::regex("/api" + path), declared.max_body, declared.too_large});
  (server_.*add)("/api" + path, std::move(h));
}

void Api::get(const std::string& p, Roles r, Handler h, Declared w) {
  // Reads answer a validator the page already holds with a 304 and no body.
  route("GET", &httplib::Server::Get, p,
        guarded(db_, r,
                [h = std::move(h)](const httplib::Request& req, httplib::Response& res, const Caller& caller) {
                  // The conditional answer runs after the handler has filled the reply, and only
                  // registered GET routes get it; public GETs and the other methods always reply
                  // in full.
                  h(req, res, caller);
                  answer_conditionally(req, res);
                }),
        w);
}
void Api::post(const std::string& p, Roles r, Handler h, Declared w) {
  route("POST", &httplib::Server::Post, p, guarded(db_, r, std::move(h)), w);
}
void Api::put(const std::string& p, Roles r, Handler h, Declared w) {
  route("PUT", &httplib::Server::Put, p, guarded(db_, r, std::move(h)), w);
}
void Api::patch(const std::string& p, Roles r, Handler h, Declared w) {
  route("PATCH", &httplib::Server::Patch, p, guarded(db_, r, std::move(h)), w);
}
void Api::del(const std::string& p, Roles r, Handler h, Declared w) {
  route("DELETE", &httplib::Server::Delete, p, guarded(db_, r, std::move(h)), w);
}
void Api::get_public(const std::string& p, PublicHandler h, Declared w) {
  route("GET", &httplib::Server::Get, p, open_route(std::move(h)), w);
}
void Api::post_public(const std::string& p, PublicHandler h, Declared w) {
  route("POST", &httplib::Server::Post, p, open_route(std::move(h)), w);
}

}  // namespace tavelo
