// The signed-in user's own profile: contact data, password and avatar. Every
// call changes the caller's own record only; no id is taken from the request.
#include <string>

#include "api/campos.hpp"
#include "api/frenos.hpp"
#include "api/registry.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "db/cuentas_store.hpp"
#include "db/sesiones_store.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {


std::optional<std::string> blank_as_none(std::optional<std::string> v) {
  if (v) v = trim(*v);
  if (v && v->empty()) v.reset();
  return v;
}

std::string bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  return header.size() > prefix.size() ? header.substr(prefix.size()) : "";
}

void save_contact(Db& db, const httplib::Request& req, httplib::Response& res, const Caller& caller) {
  json body = json_body(req);
  ContactoPerfil contacto;
  contacto.nombre_contacto = blank_as_none(opt_text_field(body, "nombre_contacto", 200));
  contacto.email = trim(text_field(body, "email", 254));
  contacto.telefono = blank_as_none(opt_text_field(body, "telefono", 50));
  if (contacto.email.empty()) bad_request("El correo electrónico es obligatorio");
  if (!is_well_formed_email(contacto.email)) bad_request("Introduce un correo electrónico válido");
  if (is_placeholder_email(contacto.email)) bad_request("Introduce tu correo electrónico real");
  db.transaction([&] {
    if (email_taken_by_other(db, contacto.email, caller.usuario_id))
      conflict("Ese correo electrónico ya está registrado en otra cuenta");
    update_contact(db, caller.usuario_id, contacto);
  });
  auto cuenta = find_account(db, caller.usuario_id);
  send_json(res, {{"mensaje", "Datos de contacto actualizados correctamente"},
                  {"usuario", own_account_json(*cuenta, caller.comunidad_id)}});
}

void change_password(Db& db, const ServerSettings& settings, const httplib::Request& req, httplib::Response& res,
                     const Caller& caller) {
  json body = json_body(req);
  std::string actual = text_field(body, "passwordActual", 1024);
  if (actual.empty()) bad_request("Introduce tu contraseña actual");
  auto cuenta = find_account(db, caller.usuario_id);
  if (!cuenta) unauthorized();
  // A stolen session must not become a way to guess the password behind it: braked
  // exactly like wrong sign-ins to the same account.
  const PasswordKeys keys{to_lower_ascii(cuenta->email), client_address(req, settings)};
  check_password_brakes(res, keys);
  if (!cuenta->password_hash || !verify_password(*cuenta->password_hash, actual)) {
    count_wrong_password(keys);
    bad_request("La contraseña actual no es correcta");
  }
  const std::string hash = hash_password(new_password_field(body, "passwordNueva"));
  // Whoever signed in elsewhere with the old password is signed out; this session stays.
  db.transaction([&] {
    set_password_hash(db, caller.usuario_id, hash);
    end_other_sessions(db, caller.usuario_id, bearer_token(req));
  });
  clear_password_brakes(keys);
  send_message(res, "Contraseña actualizada correctamente");
}

void upload_avatar(Db& db, const ServerSettings& settings, const httplib::Request& req, httplib::Response& res,
                   const Caller& caller) {
  auto part = multipart_part(req, "avatar");
  if (!part || part->content.empty()) bad_request("No se ha recibido ninguna imagen");
  std::string path = store_image(settings, *part);
  auto previous = replace_avatar(db, caller.usuario_id, path);
  // Only a file this server stored is removed; an address set elsewhere is left alone.
  if (previous && *previous != path) remove_upload(settings, *previous);
  send_json(res, {{"mensaje", "Foto de perfil actualizada"}, {"avatar_url", path}});
}

void register_perfil_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();
  api.put("/auth/perfil", Roles::todos, [&db](auto& req, auto& res, const Caller& c) { save_contact(db, req, res, c); });
  // Checks and hashes a password: off the loops, rate-limited by the proxy.
  api.put("/auth/perfil/password", Roles::todos,
          [&db, &settings](auto& req, auto& res, const Caller& c) { change_password(db, settings, req, res, c); },
          Work::slow);
  api.post("/auth/perfil/avatar", Roles::todos,
           [&db, &settings](auto& req, auto& res, const Caller& c) { upload_avatar(db, settings, req, res, c); },
           kImageForm);
}

const Family family{"perfil", register_perfil_routes};

}  // namespace

}  // namespace tavelo
