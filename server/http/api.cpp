#include "http/api.hpp"

#include <ctime>
#include <iostream>
#include <new>

#include "core/crypto.hpp"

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
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

std::string client_address(const httplib::Request& req, const ServerSettings& settings) {
  if (settings.behind_proxy) {
    std::string real = req.get_header_value("X-Real-IP");
    if (!real.empty() && real.size() <= 64) return real;
  }
  return req.remote_addr;
}

Caller authenticate(Db& db, const httplib::Request& req) {
  std::string token = bearer_token(req);
  if (token.empty()) unauthorized();
  std::string hash = token_hash(token);
  auto s = db.query(
      "SELECT s.token_hash, s.comunidad_id, u.id, u.rol, u.nombre, u.email, COALESCE(u.piso, '')"
      " FROM sesiones s JOIN usuarios u ON u.id = s.usuario_id"
      " WHERE s.token_hash = ?1 AND s.expira > ?2",
      hash, static_cast<int64_t>(std::time(nullptr)));
  if (!s.step() || !equal_constant_time(s.text(0), hash)) unauthorized();
  Caller c;
  c.comunidad_id = s.int64(1);
  c.usuario_id = s.int64(2);
  c.rol = s.text(3);
  c.nombre = s.text(4);
  c.email = s.text(5);
  c.piso = s.text(6);
  return c;
}

void run_guarded(const httplib::Request& req, httplib::Response& res, const std::function<void()>& body) {
  try {
    body();
  } catch (const ApiError& e) {
    send_error(res, e.status, e.what());
  } catch (const std::bad_alloc&) {
    std::cerr << "out of memory in " << req.method << ' ' << req.path << std::endl;
    res.set_header("Retry-After", "5");
    send_error(res, 503, "El servidor no tiene memoria suficiente en este momento. Inténtalo de nuevo en unos segundos.");
  } catch (const std::exception& e) {
    // The detail goes to the error stream only: it may name internals.
    std::cerr << "error in " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
    send_error(res, 500, "Error interno del servidor");
  }
}

namespace {

httplib::Server::Handler guarded(Db& db, Roles roles, Handler h) {
  return [&db, roles, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    run_guarded(req, res, [&] {
      Caller caller = authenticate(db, req);
      if (!role_allowed(roles, caller.rol)) forbidden();
      h(req, res, caller);
    });
  };
}

httplib::Server::Handler open_route(PublicHandler h) {
  return [h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    run_guarded(req, res, [&] { h(req, res); });
  };
}

}  // namespace

void Api::get(const std::string& p, Roles r, Handler h) { server_.Get("/api" + p, guarded(db_, r, std::move(h))); }
void Api::post(const std::string& p, Roles r, Handler h) { server_.Post("/api" + p, guarded(db_, r, std::move(h))); }
void Api::put(const std::string& p, Roles r, Handler h) { server_.Put("/api" + p, guarded(db_, r, std::move(h))); }
void Api::patch(const std::string& p, Roles r, Handler h) { server_.Patch("/api" + p, guarded(db_, r, std::move(h))); }
void Api::del(const std::string& p, Roles r, Handler h) { server_.Delete("/api" + p, guarded(db_, r, std::move(h))); }
void Api::get_public(const std::string& p, PublicHandler h) { server_.Get("/api" + p, open_route(std::move(h))); }
void Api::post_public(const std::string& p, PublicHandler h) { server_.Post("/api" + p, open_route(std::move(h))); }

}  // namespace tavelo
