#include "db/consultas_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"

namespace tavelo {

namespace {

const SchemaSteps schema(
    "consultas",
    {R"(CREATE TABLE consultas (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          mensaje TEXT NOT NULL,
          es_publica INTEGER NOT NULL DEFAULT 0,
          estado TEXT NOT NULL DEFAULT 'pendiente' CHECK (estado IN ('pendiente','respondida')),
          respuesta TEXT,
          fecha_respuesta TEXT,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX consultas_comunidad ON consultas(comunidad_id, fecha_creacion DESC, id DESC);)"});

constexpr const char* kTipoActividad = "consulta";

constexpr const char* kSelect =
    "SELECT c.id, c.usuario_id, c.titulo, c.mensaje, c.es_publica, c.estado, c.respuesta, c.fecha_respuesta,"
    " c.fecha_creacion, u.nombre, NULLIF(u.bloque, ''), COALESCE(u.piso, '')"
    " FROM consultas c LEFT JOIN usuarios u ON u.id = c.usuario_id";

// ?2 the reader, ?3 whether he reads every question.
constexpr const char* kVisible = " AND (?3 OR c.es_publica = 1 OR c.usuario_id = ?2)";

Consulta read_consulta(const Stmt& s) {
  Consulta c;
  c.id = s.int64(0);
  c.usuario_id = s.opt_int64(1);
  c.titulo = s.text(2);
  c.mensaje = s.text(3);
  c.es_publica = s.int64(4) != 0;
  c.estado = s.text(5);
  c.respuesta = s.opt_text(6);
  c.fecha_respuesta = s.opt_text(7);
  c.fecha_creacion = s.text(8);
  c.autor = s.opt_text(9);
  c.bloque = s.opt_text(10);
  c.piso = s.text(11);
  return c;
}

}  // namespace

std::vector<Consulta> list_consultas(Db& db, int64_t comunidad_id, int64_t usuario_id, bool todas) {
  std::vector<Consulta> out;
  auto s = db.query(std::string(kSelect) + " WHERE c.comunidad_id = ?1" + kVisible +
                        " ORDER BY c.fecha_creacion DESC, c.id DESC",
                    comunidad_id, usuario_id, todas);
  while (s.step()) out.push_back(read_consulta(s));
  return out;
}

std::optional<Consulta> find_consulta(Db& db, int64_t comunidad_id, int64_t id, int64_t usuario_id, bool todas) {
  auto s = db.query(std::string(kSelect) + " WHERE c.comunidad_id = ?1" + kVisible + " AND c.id = ?4", comunidad_id,
                    usuario_id, todas, id);
  if (!s.step()) return std::nullopt;
  return read_consulta(s);
}

int64_t create_consulta(Db& db, const NuevaConsulta& n) {
  int64_t id = 0;
  const std::string fecha = n.fecha.value_or(now_iso());
  db.transaction([&] {
    db.exec(
        "INSERT INTO consultas (comunidad_id, usuario_id, titulo, mensaje, es_publica, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        n.comunidad_id, n.usuario_id, n.titulo, n.mensaje, n.es_publica, fecha);
    id = db.last_insert_id();
    ActivityEntry e;
    e.comunidad_id = n.comunidad_id;
    e.usuario_id = n.usuario_id;
    e.tipo = kTipoActividad;
    e.titulo = n.titulo;
    e.estado = "pendiente";
    e.fecha = fecha;
    e.publica = n.es_publica;
    e.ref_id = id;
    log_activity(db, e);
  });
  return id;
}

bool answer_consulta(Db& db, int64_t comunidad_id, int64_t id, const std::string& respuesta,
                     const std::optional<std::string>& fecha) {
  bool answered = false;
  db.transaction([&] {
    // The state test in the same statement: of two answers at once, one wins.
    answered = db.exec(
                   "UPDATE consultas SET estado = 'respondida', respuesta = ?1, fecha_respuesta = ?2"
                   " WHERE id = ?3 AND comunidad_id = ?4 AND estado <> 'respondida'",
                   respuesta, fecha.value_or(now_iso()), id, comunidad_id) > 0;
    if (answered) update_activity_state(db, comunidad_id, kTipoActividad, id, "respondida");
  });
  return answered;
}

bool delete_consulta(Db& db, int64_t comunidad_id, int64_t id) {
  return delete_logged_record(db, "consultas", kTipoActividad, comunidad_id, id);
}

}  // namespace tavelo
