// User accounts, invitations and push tokens (tables `usuarios`, `invitaciones`, `push_tokens`
// and `participacion_cuentas_version`, owned here). Other stores reach accounts through these
// calls, never by their own SQL.
#pragma once

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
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
// What every request of a signed-in account needs of it (its role and how it is named).
struct Identidad {
  std::string rol;
  std::string nombre;
  std::string email;
  std::string piso;
};
std::optional<Identidad> find_identity(Db& db, int64_t id);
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
  // An Argon2id hash, made before the write (see set_password_hash); none for a pending resident.
  std::optional<std::string> password_hash;
  std::optional<std::string> password_inicial;
};
int64_t create_account(Db& db, const NuevaCuenta& nueva);

// Stores a password's Argon2id hash. The caller hashes before its write begins: a hash takes tens
// of milliseconds, and nothing slow may run while the database's write lock is held.
void set_password_hash(Db& db, int64_t usuario_id, const std::string& password_hash);
void touch_last_access(Db& db, int64_t usuario_id);
bool email_taken_by_other(Db& db, const std::string& email, int64_t usuario_id);

// What the board keeps of a resident's account (the residents directory's edit).
struct DatosCuenta {
  std::string nombre;
  std::optional<std::string> nombre_contacto;
  std::string email;
  std::optional<std::string> telefono;
  std::optional<std::string> bloque;
  std::string piso;
  std::string rol = "vecino";
};
void update_account(Db& db, int64_t usuario_id, const DatosCuenta& datos);
// Whatever let the holder in (password, first password) stops working.
void clear_credentials(Db& db, int64_t usuario_id);
// An account of that name and dwelling (floor and block) in the community, other than
// `except_id`, never the operator's.
bool dwelling_account_exists(Db& db, int64_t comunidad_id, const std::string& piso, const std::string& nombre,
                             const std::optional<std::string>& bloque, int64_t except_id);
void delete_account(Db& db, int64_t usuario_id);

// The invitation's holder completes the account: his own data and password (an Argon2id hash).
struct Activacion {
  std::string nombre;
  std::optional<std::string> nombre_contacto;
  std::string email;
  std::optional<std::string> telefono;
  std::string password_hash;
};
void activate_account(Db& db, int64_t usuario_id, const Activacion& datos);

// ---- The holder's own profile --------------------------------------------------
struct ContactoPerfil {
  std::optional<std::string> nombre_contacto;
  std::string email;
  std::optional<std::string> telefono;
};
void update_contact(Db& db, int64_t usuario_id, const ContactoPerfil& contacto);
// Stores the avatar's path; returns the path it replaces, if any.
std::optional<std::string> replace_avatar(Db& db, int64_t usuario_id, const std::string& path);

// ---- Authors -------------------------------------------------------------------
// How a record names its author: the account as it is now.
struct Autor {
  std::string nombre;
  std::optional<std::string> bloque;  // none when blank
  std::optional<std::string> piso;    // none when blank
};
// The accounts behind `ids` that still exist, by id.
std::unordered_map<int64_t, Autor> find_authors(Db& db, const std::vector<int64_t>& ids);

// Every row of `s` made by `read` (see rows()), then given its author: `fill(record, autor)`
// for the records whose `usuario_id` names an account that still exists; the others are left
// as they are. One more statement for the whole list, whatever its length.
template <typename Read, typename Fill>
auto rows_with_authors(Db& db, Stmt s, Read read, Fill fill) {
  auto records = rows(std::move(s), read);
  std::vector<int64_t> ids;
  ids.reserve(records.size());
  for (const auto& r : records)
    if (r.usuario_id) ids.push_back(*r.usuario_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const auto autores = find_authors(db, ids);
  for (auto& r : records)
    if (r.usuario_id)
      if (auto it = autores.find(*r.usuario_id); it != autores.end()) fill(r, it->second);
  return records;
}

// Moves with every change to what the residents' participation table shows of the community's
// accounts (name, e-mail, role, floor, block; not the last sign-in).
int64_t accounts_version(Db& db, int64_t comunidad_id);
// The same over every community: moves with any account's change of those fields.
int64_t all_accounts_version(Db& db);
// Moves with every change to what the residents directory shows of the community's accounts
// (any field, the invitation code, the push devices).
int64_t directory_version(Db& db, int64_t comunidad_id);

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
// Forgets the push token of that device (a session's token hash), whoever's it is.
void drop_push_tokens_of_device(Db& db, const std::string& dispositivo);

}  // namespace tavelo
