#include "db/activity_log.hpp"

#include "core/text.hpp"

namespace tavelo {

namespace {
const SchemaSteps schema(
    "actividad_log",
    {R"(CREATE TABLE actividad_log (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          tipo TEXT NOT NULL,
          titulo TEXT NOT NULL,
          estado TEXT NOT NULL DEFAULT '',
          fecha TEXT NOT NULL,
          publica INTEGER NOT NULL DEFAULT 1,
          ref_id INTEGER,
          instalacion TEXT);
        CREATE INDEX actividad_log_comunidad ON actividad_log(comunidad_id, fecha DESC);
        CREATE INDEX actividad_log_usuario ON actividad_log(usuario_id, fecha DESC);
        CREATE INDEX actividad_log_ref ON actividad_log(comunidad_id, tipo, ref_id);)"},
    1);
}  // namespace

int64_t log_activity(Db& db, const ActivityEntry& e) {
  db.exec(
      "INSERT INTO actividad_log (comunidad_id, usuario_id, tipo, titulo, estado, fecha, publica, ref_id, instalacion)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      e.comunidad_id, e.usuario_id, e.tipo, e.titulo, e.estado, e.fecha.value_or(now_iso()), e.publica, e.ref_id,
      e.instalacion);
  return db.last_insert_id();
}

void update_activity_state(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& estado) {
  db.exec("UPDATE actividad_log SET estado = ?1 WHERE comunidad_id = ?2 AND tipo = ?3 AND ref_id = ?4", estado,
          comunidad_id, tipo, ref_id);
}

void update_activity_title(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& titulo) {
  db.exec("UPDATE actividad_log SET titulo = ?1 WHERE comunidad_id = ?2 AND tipo = ?3 AND ref_id = ?4", titulo,
          comunidad_id, tipo, ref_id);
}

void remove_activity(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id) {
  db.exec("DELETE FROM actividad_log WHERE comunidad_id = ?1 AND tipo = ?2 AND ref_id = ?3", comunidad_id, tipo,
          ref_id);
}

bool delete_logged_record(Db& db, const char* table, const std::string& tipo, int64_t comunidad_id, int64_t id) {
  bool removed = false;
  db.transaction([&] {
    removed = db.exec(std::string("DELETE FROM ") + table + " WHERE id = ?1 AND comunidad_id = ?2", id,
                      comunidad_id) > 0;
    if (removed) remove_activity(db, comunidad_id, tipo, id);
  });
  return removed;
}

}  // namespace tavelo
