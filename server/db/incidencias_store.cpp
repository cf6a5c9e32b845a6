#include "db/incidencias_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"

namespace tavelo {

namespace {

const SchemaSteps schema(
    "incidencias",
    {R"(CREATE TABLE incidencias (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          descripcion TEXT NOT NULL DEFAULT '',
          estado TEXT NOT NULL DEFAULT 'pendiente'
            CHECK (estado IN ('pendiente','en_proceso','solucionado','resuelto')),
          foto TEXT,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX incidencias_comunidad ON incidencias(comunidad_id, fecha_creacion DESC, id DESC);)"});

constexpr const char* kTipo = "incidencia";

// The reporter's name and dwelling come from the account as it is now.
constexpr const char* kSelect =
    "SELECT i.id, i.usuario_id, i.titulo, i.descripcion, i.estado, i.foto, i.fecha_creacion,"
    " u.nombre, NULLIF(u.piso, '')"
    " FROM incidencias i LEFT JOIN usuarios u ON u.id = i.usuario_id";

Incidencia read_incidencia(const Stmt& s) {
  Incidencia i;
  i.id = s.int64(0);
  i.usuario_id = s.opt_int64(1);
  i.titulo = s.text(2);
  i.descripcion = s.text(3);
  i.estado = s.text(4);
  i.foto = s.opt_text(5);
  i.fecha_creacion = s.text(6);
  i.autor = s.opt_text(7);
  i.puerta = s.opt_text(8);
  return i;
}

}  // namespace

bool is_incidencia_estado(const std::string& estado) {
  return estado == "pendiente" || estado == "en_proceso" || estado == "solucionado";
}

std::vector<Incidencia> list_incidencias(Db& db, int64_t comunidad_id) {
  std::vector<Incidencia> out;
  auto s = db.query(std::string(kSelect) + " WHERE i.comunidad_id = ?1 ORDER BY i.fecha_creacion DESC, i.id DESC",
                    comunidad_id);
  while (s.step()) out.push_back(read_incidencia(s));
  return out;
}

std::optional<Incidencia> find_incidencia(Db& db, int64_t comunidad_id, int64_t id) {
  auto s = db.query(std::string(kSelect) + " WHERE i.id = ?1 AND i.comunidad_id = ?2", id, comunidad_id);
  if (!s.step()) return std::nullopt;
  return read_incidencia(s);
}

int64_t create_incidencia(Db& db, const NuevaIncidencia& n) {
  int64_t id = 0;
  const std::string fecha = n.fecha.value_or(now_iso());
  db.transaction([&] {
    db.exec(
        "INSERT INTO incidencias (comunidad_id, usuario_id, titulo, descripcion, estado, foto, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        n.comunidad_id, n.usuario_id, n.titulo, n.descripcion, n.estado, n.foto, fecha);
    id = db.last_insert_id();
    ActivityEntry e;
    e.comunidad_id = n.comunidad_id;
    e.usuario_id = n.usuario_id;
    e.tipo = kTipo;
    e.titulo = n.titulo;
    e.estado = n.estado;
    e.fecha = fecha;
    e.ref_id = id;
    log_activity(db, e);
  });
  return id;
}

bool set_incidencia_estado(Db& db, int64_t comunidad_id, int64_t id, const std::string& estado) {
  bool changed = false;
  db.transaction([&] {
    changed = db.exec("UPDATE incidencias SET estado = ?1 WHERE id = ?2 AND comunidad_id = ?3", estado, id,
                      comunidad_id) > 0;
    if (changed) update_activity_state(db, comunidad_id, kTipo, id, estado);
  });
  return changed;
}

std::optional<std::string> delete_incidencia(Db& db, int64_t comunidad_id, int64_t id) {
  std::optional<std::string> foto;
  db.transaction([&] {
    {
      auto s = db.query("SELECT foto FROM incidencias WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
      if (!s.step()) return;
      foto = s.opt_text(0);
    }
    db.exec("DELETE FROM incidencias WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    remove_activity(db, comunidad_id, kTipo, id);
  });
  return foto;
}

}  // namespace tavelo
