/*
 * Issues, checks and ends sign-in sessions and one-hour password reset links, storing only token
 * hashes while callers get the raw random token. Switching community issues a new token that
 * records the hash of the sign-in's first token in inicio, so every token of one sign-in shares
 * that root, and end_session removes them all together along with their devices' push tokens.
 * Expiry is checked on read; expired sessions are pruned when the user is next issued a token.
 */
#include "db/sesiones_store.hpp"

#include <ctime>

#include "core/crypto.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// Ninety days: 90 × 24 × 3600 = 7,776,000 seconds from issue.
constexpr int64_t kSessionSeconds = 90LL * 24 * 3600;
constexpr int64_t kResetSeconds = 3600;

const SchemaSteps schema(
    "sesiones",
    {R"(CREATE TABLE sesiones (
          token_hash TEXT PRIMARY KEY,
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          creada INTEGER NOT NULL,
          expira INTEGER NOT NULL) WITHOUT ROWID;
        CREATE INDEX sesiones_usuario ON sesiones(usuario_id);
        CREATE TABLE recuperaciones (
          token_hash TEXT PRIMARY KEY,
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          expira INTEGER NOT NULL,
          usada INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;)",
     // The sign-in a switched token descends from (its first token's hash); none for a sign-in.
     R"(ALTER TABLE sesiones ADD COLUMN inicio TEXT;
        CREATE INDEX sesiones_inicio ON sesiones(inicio);)"},
    1);

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string issue_session(Db& db, int64_t usuario_id, int64_t comunidad_id, const std::optional<std::string>& inicio) {
  std::string token = random_token();
  int64_t now = now_seconds();
  db.exec(
      "INSERT INTO sesiones (token_hash, usuario_id, comunidad_id, creada, expira, inicio) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      token_hash(token), usuario_id, comunidad_id, now, now + kSessionSeconds, inicio);
  // Expired sessions are of no further use.
  db.exec("DELETE FROM sesiones WHERE usuario_id = ?1 AND expira <= ?2", usuario_id, now);
  return token;
}

}  // namespace

std::string create_session(Db& db, int64_t usuario_id, int64_t comunidad_id) {
  return issue_session(db, usuario_id, comunidad_id, std::nullopt);
}

std::optional<Sesion> find_session(Db& db, const std::string& token) {
  const std::string hash = token_hash(token);
  auto s = db.query("SELECT token_hash, usuario_id, comunidad_id FROM sesiones WHERE token_hash = ?1 AND expira > ?2",
                    hash, now_seconds());
  // Expired rows are filtered here, not deleted; the hash is compared once more with
  // equal_constant_time before the row is accepted.
  if (!s.step() || !equal_constant_time(s.text(0), hash)) return std::nullopt;
  return Sesion{.usuario_id = s.int64(1), .comunidad_id = s.int64(2)};
}

std::optional<std::string> switch_session(Db& db, const std::string& token, int64_t comunidad_id) {
  std::optional<std::string> issued;
  db.transaction([&] {
    int64_t usuario_id = 0;
    std::string inicio;
    {
      // COALESCE gives the root: a sign-in's own hash, or the inicio a switched token carries, so
      // switching from a switched token still points at the first one. The old token stays valid.
      auto s = db.query(
          "SELECT usuario_id, COALESCE(inicio, token_hash) FROM sesiones WHERE token_hash = ?1 AND expira > ?2",
          token_hash(token), now_seconds());
      if (!s.step()) return;
      usuario_id = s.int64(0);
      inicio = s.text(1);
    }
    issued = issue_session(db, usuario_id, comunidad_id, inicio);
  });
  return issued;
}

bool end_session(Db& db, const std::string& token) {
  std::string hash = token_hash(token);
  bool ended = false;
  db.transaction([&] {
    std::string inicio = hash;
    bool found = false;
    {
      // No expiry filter: an expired token still leads to its sign-in. Example: sign-in A,
      // switched to B, then from B to C, both with inicio A; ending C yields A, and the DELETE
      // below removes A, B and C.
      auto s = db.query("SELECT COALESCE(inicio, token_hash) FROM sesiones WHERE token_hash = ?1", hash);
      if ((found = s.step())) inicio = s.text(0);
    }
    // A signed-out device stops receiving the account's notifications too, whichever of the
    // sign-in's tokens registered them. A session found is among these rows; one already gone
    // still takes its device's with it.
    auto tokens = rows(db.query("SELECT token_hash FROM sesiones WHERE token_hash = ?1 OR inicio = ?1", inicio),
                       [](const Stmt& s) { return s.text(0); });
    if (!found) tokens.push_back(hash);
    for (const auto& dispositivo : tokens) drop_push_tokens_of_device(db, dispositivo);
    // True when any row of the sign-in was removed; an unknown token still drops its own device's
    // push tokens and returns false.
    ended = db.exec("DELETE FROM sesiones WHERE token_hash = ?1 OR inicio = ?1", inicio) > 0;
  });
  return ended;
}

void end_other_sessions(Db& db, int64_t usuario_id, const std::string& keep_token) {
  db.exec("DELETE FROM sesiones WHERE usuario_id = ?1 AND token_hash <> ?2", usuario_id, token_hash(keep_token));
}

void end_all_sessions(Db& db, int64_t usuario_id) {
  db.exec("DELETE FROM sesiones WHERE usuario_id = ?1", usuario_id);
  // Pending reset links go too, so no earlier link can be used afterwards.
  db.exec("DELETE FROM recuperaciones WHERE usuario_id = ?1", usuario_id);
}

std::string create_password_reset(Db& db, int64_t usuario_id) {
  std::string token = random_token();
  // A new link supersedes every earlier one.
  db.exec("DELETE FROM recuperaciones WHERE usuario_id = ?1", usuario_id);
  db.exec("INSERT INTO recuperaciones (token_hash, usuario_id, expira) VALUES (?1, ?2, ?3)", token_hash(token),
          usuario_id, now_seconds() + kResetSeconds);
  return token;
}

std::optional<int64_t> consume_password_reset(Db& db, const std::string& token) {
  std::string hash = token_hash(token);
  // One UPDATE claims the token, so two requests racing with it cannot both use it.
  if (db.exec("UPDATE recuperaciones SET usada = 1 WHERE token_hash = ?1 AND usada = 0 AND expira > ?2", hash,
              now_seconds()) != 1)
    return std::nullopt;
  // Reached only when the UPDATE claimed exactly one unused, unexpired row.
  auto s = db.query("SELECT usuario_id FROM recuperaciones WHERE token_hash = ?1", hash);
  if (!s.step()) return std::nullopt;
  int64_t usuario_id = s.int64(0);
  // Deleting all the user's links, this one included, leaves none usable once a reset has
  // succeeded.
  db.exec("DELETE FROM recuperaciones WHERE usuario_id = ?1", usuario_id);
  return usuario_id;
}

}  // namespace tavelo
