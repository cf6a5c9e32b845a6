/*
 * Writes the signed-in user's own row in usuarios: contact fields, avatar path, and the removal of
 * their other sessions.
 */
#include "db/perfil_store.hpp"

#include "core/crypto.hpp"

namespace tavelo {

void update_contact(Db& db, int64_t usuario_id, const ContactoPerfil& c) {
  db.exec("UPDATE usuarios SET nombre_contacto = ?1, email = ?2, telefono = ?3 WHERE id = ?4", c.nombre_contacto,
          c.email, c.telefono, usuario_id);
}

std::optional<std::string> replace_avatar(Db& db, int64_t usuario_id, const std::string& path) {
  std::optional<std::string> previous;
  // Read and write share one transaction, so the returned path is the one replaced; nullopt when
  // the row is missing or had none.
  db.transaction([&] {
    auto s = db.query("SELECT avatar_url FROM usuarios WHERE id = ?1", usuario_id);
    if (s.step()) previous = s.opt_text(0);
    db.exec("UPDATE usuarios SET avatar_url = ?1 WHERE id = ?2", path, usuario_id);
  });
  return previous;
}

void end_other_sessions(Db& db, int64_t usuario_id, const std::string& keep_token) {
  db.exec("DELETE FROM sesiones WHERE usuario_id = ?1 AND token_hash <> ?2", usuario_id, token_hash(keep_token));
}

}  // namespace tavelo
