/*
 * Stores and reads user accounts, invitation codes and per-device push tokens, and registers the
 * schema steps that create those tables plus triggers that bump per-community version counters.
 * Every query that returns a Cuenta goes through account_select and read_account, so they share
 * one column order. replace_avatar and store_push_token run inside a transaction, so their several
 * statements commit together. The JSON builders turn a Cuenta into either the signed-in user's
 * record or a directory entry, and they differ in which push and credential fields appear.
 */
#include "db/cuentas_store.hpp"

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "db/archivos_guardados.hpp"

namespace tavelo {

namespace {

// Triggers that move the directory's version of the community of the account a row of `table`
// (keyed by `usuario_id`) belongs to.
std::string directorio_triggers(const std::string& table) {
  // The inserted row's community comes from usuarios, looked up by the row's usuario_id, so a row
  // naming no account inserts nothing. A community's first change inserts version 1; each later
  // change adds 1.
  auto bump = [](const char* row) {
    return std::string("INSERT INTO directorio_version (comunidad_id, version) SELECT comunidad_id, 1 FROM usuarios"
                       " WHERE id = ") + row + ".usuario_id ON CONFLICT(comunidad_id) DO UPDATE SET version = version + 1;";
  };
  // The table name is part of each trigger name, so the triggers for invitaciones and push_tokens
  // don't collide.
  const std::string t = "directorio_version_" + table;
  // An update bumps through both OLD and NEW. A row moved to another user's account therefore
  // moves both communities, or moves one community twice when both users share it.
  return " CREATE TRIGGER " + t + "_ins AFTER INSERT ON " + table + " BEGIN " + bump("NEW") + " END;" +
         " CREATE TRIGGER " + t + "_del AFTER DELETE ON " + table + " BEGIN " + bump("OLD") + " END;" +
         " CREATE TRIGGER " + t + "_upd AFTER UPDATE ON " + table + " BEGIN " + bump("OLD") + " " + bump("NEW") + " END;";
}

// The accounts family's tables come first: every other family refers to them. Its first step
// also creates `comunidades`, whose part the communities store declares.
const SchemaSteps schema(
    "cuentas",
    {R"(CREATE TABLE usuarios (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          nombre TEXT NOT NULL,
          email TEXT NOT NULL COLLATE NOCASE UNIQUE,
          password_hash TEXT,
          rol TEXT NOT NULL CHECK (rol IN ('vecino','presidente','admin','superadmin')),
          piso TEXT NOT NULL DEFAULT '',
          bloque TEXT,
          nombre_contacto TEXT,
          telefono TEXT,
          avatar_url TEXT,
          password_inicial TEXT,
          ultimo_acceso TEXT,
          creado TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));
        CREATE INDEX usuarios_comunidad ON usuarios(comunidad_id);
        CREATE TABLE invitaciones (
          usuario_id INTEGER PRIMARY KEY REFERENCES usuarios(id) ON DELETE CASCADE,
          token TEXT NOT NULL,
          token_hash TEXT NOT NULL UNIQUE,
          creada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));
        CREATE TABLE push_tokens (
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          token TEXT NOT NULL,
          actualizado TEXT NOT NULL,
          PRIMARY KEY (usuario_id, token));)",
     // One token per device (the signed-in session that sent it), newest by id.
     R"(CREATE TABLE push_tokens_por_dispositivo (
          id INTEGER PRIMARY KEY,
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          dispositivo TEXT NOT NULL,
          token TEXT NOT NULL,
          actualizado TEXT NOT NULL,
          UNIQUE (usuario_id, dispositivo));
        INSERT INTO push_tokens_por_dispositivo (usuario_id, dispositivo, token, actualizado)
          SELECT usuario_id, 'token:' || token, token, actualizado FROM push_tokens ORDER BY actualizado;
        DROP TABLE push_tokens;
        ALTER TABLE push_tokens_por_dispositivo RENAME TO push_tokens;
        CREATE INDEX push_tokens_usuario ON push_tokens(usuario_id, id);
        CREATE INDEX push_tokens_dispositivo ON push_tokens(dispositivo);)",
     // Moves with every change to what the residents directory shows of a community's accounts:
     // the account itself, its invitation code, whether it has a push device.
     version_triggers("usuarios", "directorio_version", "") + directorio_triggers("invitaciones") +
         directorio_triggers("push_tokens")},
    0);

// Imports look residents up by community, floor and name once per row. Shipped as a family of
// its own (its name is its record in esquema_versiones).
const SchemaSteps vivienda("vecinos", {"CREATE INDEX usuarios_vivienda ON usuarios(comunidad_id, piso, nombre);"});

// The version of what the participation table shows of the accounts; shipped as the third step
// of the residents' activity family, whose other steps the activity log declares.
const SchemaPart participacion("actividad_vecinos", 3,
                               version_triggers("usuarios", "participacion_cuentas_version",
                                                "comunidad_id, nombre, email, rol, piso, bloque"));

// Devices whose tokens are kept per user; older ones are dropped.
constexpr int kMaxPushDevices = 10;

// read_account reads columns by position 0 to 14, so this order must match it. The last column
// picks the push token with the highest id, which is the most recently stored one, because
// store_push_token deletes and reinserts.
constexpr const char* kAccountColumns =
    "u.id, u.comunidad_id, u.nombre, u.email, u.rol, u.piso, u.bloque, u.nombre_contacto, u.telefono,"
    " u.avatar_url, u.ultimo_acceso, u.password_inicial, u.password_hash, i.token,"
    " (SELECT p.token FROM push_tokens p WHERE p.usuario_id = u.id ORDER BY p.id DESC LIMIT 1)";

// The where text is pasted into the SQL. Every caller here passes a fixed clause with ?1
// placeholders. The LEFT JOIN keeps accounts that have no invitation, and their token column comes
// back NULL.
std::string account_select(const char* where) {
  return std::string("SELECT ") + kAccountColumns +
         " FROM usuarios u LEFT JOIN invitaciones i ON i.usuario_id = u.id WHERE " + where;
}

// Each index is the position of that field in kAccountColumns. Nullable columns become nullopt
// when NULL.
Cuenta read_account(const Stmt& s) {
  Cuenta c;
  c.id = s.int64(0);
  c.comunidad_id = s.int64(1);
  c.nombre = s.text(2);
  c.email = s.text(3);
  c.rol = s.text(4);
  c.piso = s.text(5);
  c.bloque = s.opt_text(6);
  c.nombre_contacto = s.opt_text(7);
  c.telefono = s.opt_text(8);
  c.avatar_url = s.opt_text(9);
  c.ultimo_acceso = s.opt_text(10);
  c.password_inicial = s.opt_text(11);
  c.password_hash = s.opt_text(12);
  c.registro_token = s.opt_text(13);
  c.fcm_token = s.opt_text(14);
  return c;
}

// nullopt becomes JSON null rather than an empty string.
nlohmann::json opt_json(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); }

// Registers the query that lists every avatar path stored for the uploads set; accounts without an
// avatar are left out.
const ArchivosGuardados avatares("uploads", "SELECT avatar_url FROM usuarios WHERE avatar_url IS NOT NULL");

}  // namespace

std::string new_placeholder_email() {
  // Only 16 characters of the random token are used. The email column is UNIQUE, so a repeated
  // prefix would make the insert fail.
  return "pendiente-" + random_token().substr(0, 16) + "@" + kPlaceholderDomain;
}

// Lowers the address and compares its tail with "@" plus the domain. An address shorter than that
// suffix is never a placeholder. This works only because the domain itself is lower case.
bool is_placeholder_email(const std::string& email) {
  std::string suffix = std::string("@") + kPlaceholderDomain;
  std::string lower = to_lower_ascii(email);
  return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<Cuenta> find_account(Db& db, int64_t id) {
  return row(db.query(account_select("u.id = ?1"), id), read_account);
}

// Reads four columns without the invitation join or the push subquery of account_select.
std::optional<Identidad> find_identity(Db& db, int64_t id) {
  return row(db.query("SELECT rol, nombre, email, COALESCE(piso, '') FROM usuarios WHERE id = ?1", id),
             [](const Stmt& s) {
               return Identidad{.rol = s.text(0), .nombre = s.text(1), .email = s.text(2), .piso = s.text(3)};
             });
}

std::optional<Cuenta> find_account_by_email(Db& db, const std::string& email) {
  return row(db.query(account_select("u.email = ?1"), trim(email)), read_account);
}

std::vector<Cuenta> accounts_of_community(Db& db, int64_t comunidad_id) {
  // The operator account (superadmin) is left out. SQLite sorts a NULL bloque before any block
  // name.
  return rows(db.query(account_select("u.comunidad_id = ?1 AND u.rol <> 'superadmin'"
                                      " ORDER BY u.bloque, u.piso, u.nombre, u.id"),
                       comunidad_id),
              read_account);
}

int64_t create_account(Db& db, const NuevaCuenta& n) {
  // An empty or whitespace-only address gets a placeholder; any other is stored trimmed. Because
  // the column is UNIQUE and NOCASE, an address that differs from an existing one only in case
  // makes the insert fail.
  std::string email = trim(n.email).empty() ? new_placeholder_email() : trim(n.email);
  db.exec(
      "INSERT INTO usuarios (comunidad_id, nombre, email, password_hash, rol, piso, bloque, nombre_contacto,"
      " telefono, password_inicial) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      n.comunidad_id, n.nombre, email, n.password_hash, n.rol, n.piso, n.bloque, n.nombre_contacto, n.telefono,
      n.password_inicial);
  // Reads the rowid from this thread's connection, so it must follow the insert directly.
  return db.last_insert_id();
}

void set_password_hash(Db& db, int64_t usuario_id, const std::string& password_hash) {
  // Setting a real hash also clears the first password, so the first password stops working.
  db.exec("UPDATE usuarios SET password_hash = ?1, password_inicial = NULL WHERE id = ?2", password_hash, usuario_id);
}

void touch_last_access(Db& db, int64_t usuario_id) {
  // The directory's update trigger fires on any column, so each sign-in also moves
  // directory_version. participacion_cuentas_version watches only listed columns, which leaves it
  // unchanged.
  db.exec("UPDATE usuarios SET ultimo_acceso = ?1 WHERE id = ?2", now_iso(), usuario_id);
}

bool email_taken_by_other(Db& db, const std::string& email, int64_t usuario_id) {
  // Compares without case (NOCASE collation) against every account except the given one, so an
  // account never collides with itself.
  auto s = db.query("SELECT 1 FROM usuarios WHERE email = ?1 AND id <> ?2", trim(email), usuario_id);
  return s.step();
}

void update_account(Db& db, int64_t usuario_id, const DatosCuenta& d) {
  // A rol outside the four allowed by the CHECK constraint makes the update fail. An email already
  // used by another account fails the UNIQUE constraint.
  db.exec(
      "UPDATE usuarios SET nombre = ?1, nombre_contacto = ?2, email = ?3, telefono = ?4, bloque = ?5, piso = ?6,"
      " rol = ?7 WHERE id = ?8",
      d.nombre, d.nombre_contacto, d.email, d.telefono, d.bloque, d.piso, d.rol, usuario_id);
}

void clear_credentials(Db& db, int64_t usuario_id) {
  db.exec("UPDATE usuarios SET password_hash = NULL, password_inicial = NULL WHERE id = ?1", usuario_id);
}

bool dwelling_account_exists(Db& db, int64_t comunidad_id, const std::string& piso, const std::string& nombre,
                             const std::optional<std::string>& bloque, int64_t except_id) {
  // bloque IS ?4 lets a NULL block match a NULL block, which = would never do. except_id excludes
  // the account being edited.
  auto s = db.query(
      "SELECT 1 FROM usuarios WHERE comunidad_id = ?1 AND piso = ?2 AND nombre = ?3 AND bloque IS ?4"
      " AND id <> ?5 AND rol <> 'superadmin' LIMIT 1",
      comunidad_id, piso, nombre, bloque, except_id);
  return s.step();
}

// The connection enables foreign keys, so the account's invitation and push tokens are deleted
// with it through ON DELETE CASCADE.
void delete_account(Db& db, int64_t usuario_id) { db.exec("DELETE FROM usuarios WHERE id = ?1", usuario_id); }

void activate_account(Db& db, int64_t usuario_id, const Activacion& a) {
  // The invitation row is not touched here; drop_invitation removes it.
  db.exec(
      "UPDATE usuarios SET nombre = ?1, nombre_contacto = ?2, email = ?3, telefono = ?4, password_hash = ?5,"
      " password_inicial = NULL WHERE id = ?6",
      a.nombre, a.nombre_contacto, a.email, a.telefono, a.password_hash, usuario_id);
}

void update_contact(Db& db, int64_t usuario_id, const ContactoPerfil& c) {
  db.exec("UPDATE usuarios SET nombre_contacto = ?1, email = ?2, telefono = ?3 WHERE id = ?4", c.nombre_contacto,
          c.email, c.telefono, usuario_id);
}

// The read and the update commit together, so the returned path is the one actually replaced. The
// result is empty when the account has no avatar or does not exist.
std::optional<std::string> replace_avatar(Db& db, int64_t usuario_id, const std::string& path) {
  std::optional<std::string> previous;
  db.transaction([&] {
    auto s = db.query("SELECT avatar_url FROM usuarios WHERE id = ?1", usuario_id);
    if (s.step()) previous = s.opt_text(0);
    db.exec("UPDATE usuarios SET avatar_url = ?1 WHERE id = ?2", path, usuario_id);
  });
  return previous;
}

std::unordered_map<int64_t, Autor> find_authors(Db& db, const std::vector<int64_t>& ids) {
  std::unordered_map<int64_t, Autor> out;
  // An empty list returns without a query. Otherwise the ids are bound as one JSON array that
  // json_each expands, so any number of ids costs one statement.
  if (ids.empty()) return out;
  auto s = db.query(
      "SELECT id, nombre, NULLIF(bloque, ''), NULLIF(piso, '') FROM usuarios"
      " WHERE id IN (SELECT value FROM json_each(?1))",
      ids);
  while (s.step()) out[s.int64(0)] = {s.text(1), s.opt_text(2), s.opt_text(3)};
  return out;
}

int64_t accounts_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM participacion_cuentas_version WHERE comunidad_id = ?1", comunidad_id);
  // A community with no counted change yet has no row and reads as 0.
  return s.step() ? s.int64(0) : 0;
}

int64_t directory_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM directorio_version WHERE comunidad_id = ?1", comunidad_id);
  return s.step() ? s.int64(0) : 0;
}

int64_t all_accounts_version(Db& db) {
  // Sums every community's counter; coalesce gives 0 when the table is empty.
  auto s = db.query("SELECT coalesce(sum(version), 0) FROM participacion_cuentas_version");
  return s.step() ? s.int64(0) : 0;
}

namespace {
// comunidad_id is a parameter, so the own record can show the session's community instead of the
// account's home one.
nlohmann::json base_account_json(const Cuenta& c, int64_t comunidad_id, nlohmann::json push) {
  return {
      {"id", c.id},
      {"nombre", c.nombre},
      {"email", c.email},
      {"rol", c.rol},
      {"piso", c.piso},
      {"bloque", opt_json(c.bloque)},
      {"nombre_contacto", opt_json(c.nombre_contacto)},
      {"telefono", opt_json(c.telefono)},
      {"avatar_url", opt_json(c.avatar_url)},
      {"comunidad_id", comunidad_id},
      {"push_subscription", std::move(push)},
  };
}
}  // namespace

nlohmann::json own_account_json(const Cuenta& c, int64_t session_comunidad) {
  nlohmann::json push;
  // push_subscription stays null when the account has no token.
  if (c.fcm_token) push = {{"activated", true}, {"fcm_token", *c.fcm_token}};
  return base_account_json(c, session_comunidad, std::move(push));
}

nlohmann::json directory_account_json(const Cuenta& c) {
  nlohmann::json push;
  // The directory shows only that push is on, never the token.
  if (c.fcm_token) push = {{"activated", true}};
  auto j = base_account_json(c, c.comunidad_id, std::move(push));
  j["registro_token"] = opt_json(c.registro_token);
  j["ultimo_acceso"] = opt_json(c.ultimo_acceso);
  j["password_inicial"] = opt_json(c.password_inicial);
  return j;
}

std::string issue_invitation(Db& db, int64_t usuario_id) {
  // The plain code is stored next to its hash. The upsert replaces any earlier code and resets its
  // creation time.
  std::string token = random_token();
  db.exec(
      "INSERT INTO invitaciones (usuario_id, token, token_hash) VALUES (?1, ?2, ?3)"
      " ON CONFLICT(usuario_id) DO UPDATE SET token = excluded.token, token_hash = excluded.token_hash,"
      " creada = strftime('%Y-%m-%dT%H:%M:%SZ','now')",
      usuario_id, token, token_hash(token));
  return token;
}

std::optional<int64_t> find_invitation(Db& db, const std::string& token) {
  std::string hash = token_hash(token);
  auto s = db.query("SELECT usuario_id, token_hash FROM invitaciones WHERE token_hash = ?1", hash);
  // The row is found through the hash's unique index, and the stored hash is compared again in
  // constant time before the id is returned.
  if (!s.step() || !equal_constant_time(s.text(1), hash)) return std::nullopt;
  return s.int64(0);
}

void drop_invitation(Db& db, int64_t usuario_id) {
  db.exec("DELETE FROM invitaciones WHERE usuario_id = ?1", usuario_id);
}

void store_push_token(Db& db, int64_t usuario_id, const std::string& token, const std::string& dispositivo) {
  // Without a device, the token is keyed as "token:" plus the token, the same key the migration
  // gave to older rows.
  std::string device = dispositivo.empty() ? "token:" + token : dispositivo;
  db.transaction([&] {
    // A device's new token replaces its old one; a token moving to another session is one device.
    db.exec("DELETE FROM push_tokens WHERE usuario_id = ?1 AND (dispositivo = ?2 OR token = ?3)", usuario_id,
            device, token);
    // The reinserted row gets the highest id, which makes it the account's fcm_token.
    db.exec("INSERT INTO push_tokens (usuario_id, dispositivo, token, actualizado) VALUES (?1, ?2, ?3, ?4)",
            usuario_id, device, token, now_iso());
    // Keeps the 10 rows with the highest ids. Storing an eleventh device drops the oldest one.
    db.exec(
        "DELETE FROM push_tokens WHERE usuario_id = ?1 AND id NOT IN"
        " (SELECT id FROM push_tokens WHERE usuario_id = ?1 ORDER BY id DESC LIMIT ?2)",
        usuario_id, int64_t{kMaxPushDevices});
  });
}

void drop_push_tokens_of_device(Db& db, const std::string& dispositivo) {
  // Deletes the device's rows for every account, not just one user's.
  db.exec("DELETE FROM push_tokens WHERE dispositivo = ?1", dispositivo);
}

}  // namespace tavelo
