// Communities, user accounts, invitations and push tokens.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// Residents created without an e-mail get an address at this reserved local
// domain (always lower case); the page shows such an address as empty.
inline constexpr const char* kPlaceholderDomain = "sin-email.tavelo.invalid";

std::string new_placeholder_email();
// Case-insensitive: "x@SIN-EMAIL.tavelo.invalid" is a placeholder too.
bool is_placeholder_email(const std::string& email);

struct Cuenta {
  int64_t id = 0;
  int64_t comunidad_id = 0;
  std::string nombre;
  std::string email;
  std::string rol;
  std::string piso;
  std::optional<std::string> bloque;
  std::optional<std::string> nombre_contacto;
  std::optional<std::string> telefono;
  std::optional<std::string> avatar_url;
  std::optional<std::string> ultimo_acceso;
  std::optional<std::string> password_inicial;
  std::optional<std::string> password_hash;
  std::optional<std::string> registro_token;  // the pending invitation's code, if any
  std::optional<std::string> fcm_token;       // the latest push token, if any
};

std::optional<Cuenta> find_account(Db& db, int64_t id);
std::optional<Cuenta> find_account_by_email(Db& db, const std::string& email);
// The community's accounts (residents and board; never the operator), by floor then name.
std::vector<Cuenta> accounts_of_community(Db& db, int64_t comunidad_id);

struct NuevaCuenta {
  int64_t comunidad_id = 0;
  std::string nombre;
  std::string email;  // "" gives a placeholder address
  std::string rol = "vecino";
  std::string piso;
  std::optional<std::string> bloque;
  std::optional<std::string> nombre_contacto;
  std::optional<std::string> telefono;
  std::optional<std::string> password;  // hashed here; none for a pending resident
  std::optional<std::string> password_hash;  // an Argon2id hash already made, used as it is
  std::optional<std::string> password_inicial;
};
int64_t create_account(Db& db, const NuevaCuenta& nueva);

void set_password(Db& db, int64_t usuario_id, const std::string& password);
void touch_last_access(Db& db, int64_t usuario_id);
bool email_taken_by_other(Db& db, const std::string& email, int64_t usuario_id);

// The signed-in user's own record (`CuentaUsuario`); `comunidad_id` is the
// session's community, which differs from the home one after the operator's switch.
nlohmann::json own_account_json(const Cuenta& c, int64_t session_comunidad);
// A record of the residents directory: adds registro_token, ultimo_acceso and
// password_inicial, and shows only whether push is on (never the device token).
nlohmann::json directory_account_json(const Cuenta& c);

// ---- Invitations (one pending code per account) -----------------------------
// Issues a new code, replacing any earlier one; returns it.
std::string issue_invitation(Db& db, int64_t usuario_id);
std::optional<int64_t> find_invitation(Db& db, const std::string& token);
void drop_invitation(Db& db, int64_t usuario_id);

// ---- Push tokens -------------------------------------------------------------
// Keeps `token` as the device's one push token (the device: the session that sent
// it; "" treats the token as its own device). The newest is the account's fcm_token.
void store_push_token(Db& db, int64_t usuario_id, const std::string& token, const std::string& dispositivo = "");

// ---- Communities ------------------------------------------------------------
struct Comunidad {
  int64_t id = 0;
  std::string nombre, direccion, cif;
};
std::optional<Comunidad> find_community(Db& db, int64_t id);
int64_t create_community(Db& db, const std::string& nombre, const std::string& direccion, const std::string& cif);

}  // namespace tavelo
