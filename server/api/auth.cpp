// Session calls: login (braked against guessing), sign-out, the signed-in user,
// password recovery and reset,
// invitation info and completion, and the push token.
#include <algorithm>
#include <chrono>
#include <string>

#include "api/campos.hpp"
#include "api/frenos.hpp"
#include "api/registry.hpp"
#include "core/crypto.hpp"
#include "core/outbox.hpp"
#include "core/text.hpp"
#include "core/throttle.hpp"
#include "db/comunidades_store.hpp"
#include "db/cuentas_store.hpp"
#include "db/sesiones_store.hpp"

namespace tavelo {

namespace {

constexpr const char* kRecoveryReply =
    "Si el email está registrado, recibirás un enlace para restablecer tu contraseña.";

using std::chrono::minutes;
using std::chrono::seconds;

// Recovery: a few e-mails per account, then one every so often; and a brake on one
// address asking for many.
Throttle recovery_per_account({3, minutes(5), minutes(60), minutes(60)});
Throttle recovery_per_address({10, seconds(10), minutes(15), minutes(15)});

json session_reply(Db& db, const Cuenta& cuenta) {
  touch_last_access(db, cuenta.id);
  std::string token = create_session(db, cuenta.id, cuenta.comunidad_id);
  auto fresh = find_account(db, cuenta.id);
  return {{"token", token}, {"usuario", own_account_json(*fresh, cuenta.comunidad_id)}};
}

void login(Api& api, const httplib::Request& req, httplib::Response& res) {
  json body = json_body(req);
  std::string email = required_text(body, "email", "Introduce tu email y contraseña", 254);
  std::string password = required_text(body, "password", "Introduce tu email y contraseña", 1024);
  Db& db = api.db();
  // Keyed by the address as typed, so unknown and known accounts are braked alike.
  const PasswordKeys keys{to_lower_ascii(trim(email)), client_address(req, api.settings())};
  check_password_brakes(res, keys);
  auto cuenta = find_account_by_email(db, email);
  bool ok;
  if (!cuenta || !cuenta->password_hash) {
    burn_password_check(password);
    ok = false;
  } else {
    ok = verify_password(*cuenta->password_hash, password);
  }
  if (!ok) {
    count_wrong_password(keys);
    throw ApiError(401, "Email o contraseña incorrectos");
  }
  clear_password_brakes(keys);
  send_json(res, session_reply(db, *cuenta));
}

void me(Api& api, httplib::Response& res, const Caller& caller) {
  auto cuenta = find_account(api.db(), caller.usuario_id);
  if (!cuenta) unauthorized();
  send_json(res, {{"usuario", own_account_json(*cuenta, caller.comunidad_id)}});
}

void request_recovery(Api& api, const httplib::Request& req, httplib::Response& res) {
  json body = json_body(req);
  std::string email = trim(required_text(body, "email", "Introduce tu email", 254));
  const std::string address_key = client_address(req, api.settings());
  if (int64_t wait = recovery_per_address.wait_seconds(address_key)) too_many(res, wait);
  recovery_per_address.count(address_key);
  Db& db = api.db();
  auto cuenta = find_account_by_email(db, email);
  // The same reply either way: the call must not reveal which addresses exist, nor
  // whether this one has had its share of messages.
  const std::string account_key = cuenta ? std::to_string(cuenta->id) : "";
  if (cuenta && !is_placeholder_email(cuenta->email) && recovery_per_account.wait_seconds(account_key) == 0) {
    recovery_per_account.count(account_key);
    std::string token = create_password_reset(db, cuenta->id);
    std::string link = api.settings().page_origin() + "/?reset=" + token;
    write_outbox(api.settings().data_dir,
                 {cuenta->email, "Recupera tu contraseña de Tavelo",
                  "Hola " + cuenta->nombre +
                      ",\n\nPara elegir una nueva contraseña abre este enlace (válido durante una hora):\n" + link +
                      "\n\nSi no lo has pedido tú, ignora este mensaje.\n",
                  link});
  }
  send_message(res, kRecoveryReply);
}

void reset_password(Api& api, const httplib::Request& req, httplib::Response& res) {
  json body = json_body(req);
  std::string token = text_field(body, "token", 200);
  // Hashed before the write: an unknown link costs a hash, as an unknown account's sign-in does.
  const std::string hash = hash_password(new_password_field(body, "password"));
  Db& db = api.db();
  bool done = false;
  db.transaction([&] {
    auto usuario = consume_password_reset(db, token);
    if (!usuario) return;
    set_password_hash(db, *usuario, hash);
    // Whoever held the old password may hold a session: every one ends here.
    end_all_sessions(db, *usuario);
    done = true;
  });
  if (!done) bad_request("El enlace de recuperación no es válido, ya se usó o ha caducado.");
  send_message(res, "Contraseña actualizada correctamente. Ya puedes iniciar sesión.");
}

const char* kInvitationUnknown = "Código de invitación no válido o ya activado.";

void invitation_info(Api& api, const httplib::Request& req, httplib::Response& res) {
  Db& db = api.db();
  auto usuario = find_invitation(db, req.get_param_value("token"));
  if (!usuario) not_found(kInvitationUnknown);
  auto cuenta = find_account(db, *usuario);
  auto comunidad = find_community(db, cuenta->comunidad_id);
  send_json(res, {{"comunidad_nombre", comunidad ? comunidad->nombre : ""},
                  {"bloque", nullable(cuenta->bloque)},
                  {"piso", cuenta->piso},
                  {"nombre", cuenta->nombre},
                  {"nombre_contacto", nullable(cuenta->nombre_contacto)},
                  {"email", cuenta->email},
                  {"telefono", nullable(cuenta->telefono)}});
}

void complete_invitation(Api& api, const httplib::Request& req, httplib::Response& res) {
  json body = json_body(req);
  std::string token = text_field(body, "token", 200);
  std::string nombre = trim(required_text(body, "nombre", "El nombre es obligatorio", 200));
  auto contacto = opt_text_field(body, "nombre_contacto", 200);
  std::string email = trim(text_field(body, "email", 254));
  auto telefono = opt_text_field(body, "telefono", 50);
  Db& db = api.db();

  auto usuario = find_invitation(db, token);
  if (!usuario) not_found(kInvitationUnknown);
  if (!is_well_formed_email(email)) bad_request("Introduce un email válido");
  if (is_placeholder_email(email)) bad_request("Introduce tu email real");
  std::string hash = hash_password(new_password_field(body, "password"));

  json reply;
  db.transaction([&] {
    // Checked again inside the write: the code may have been used meanwhile.
    if (find_invitation(db, token) != usuario) not_found(kInvitationUnknown);
    if (email_taken_by_other(db, email, *usuario)) conflict("Ese email ya está registrado en otra cuenta");
    activate_account(db, *usuario, {nombre, contacto, email, telefono, hash});
    drop_invitation(db, *usuario);
    reply = session_reply(db, *find_account(db, *usuario));
  });
  reply["mensaje"] = "Cuenta activada correctamente";
  send_json(res, reply);
}

void store_fcm_token(Api& api, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  json body = json_body(req);
  std::string token = required_text(body, "token", "Falta el token de notificaciones", 4096);
  store_push_token(api.db(), caller.usuario_id, token, token_hash(bearer_token(req)));
  send_message(res, "Notificaciones activadas");
}

void logout(Api& api, const httplib::Request& req, httplib::Response& res) {
  end_session(api.db(), bearer_token(req));
  send_message(res, "Sesión cerrada");
}

void register_auth_routes(Api& api) {
  // Each of these hashes or checks a password (tens of milliseconds); the recovery
  // call writes to the outbox: all run off the loops and are rate-limited by the proxy.
  api.post_public("/auth/login", [&api](auto& req, auto& res) { login(api, req, res); }, Work::slow);
  api.get("/auth/me", Roles::todos, [&api](auto&, auto& res, auto& caller) { me(api, res, caller); });
  api.post("/auth/logout", Roles::todos, [&api](auto& req, auto& res, auto&) { logout(api, req, res); });
  api.post_public("/auth/recuperar-password", [&api](auto& req, auto& res) { request_recovery(api, req, res); },
                  Work::slow);
  api.post_public("/auth/restablecer-password", [&api](auto& req, auto& res) { reset_password(api, req, res); },
                  Work::slow);
  api.get_public("/auth/invite/info", [&api](auto& req, auto& res) { invitation_info(api, req, res); });
  api.post_public("/auth/invite/complete", [&api](auto& req, auto& res) { complete_invitation(api, req, res); },
                  Work::slow);
  api.post("/auth/perfil/fcm-token", Roles::todos,
           [&api](auto& req, auto& res, auto& caller) { store_fcm_token(api, req, res, caller); });
}

const Family family{"auth", register_auth_routes, nullptr, 10};

}  // namespace

}  // namespace tavelo
