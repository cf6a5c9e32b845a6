/*
 * Stores residents' questions to a community; each can be public or private and is answered once.
 * Reads apply a visibility filter, so a reader sees public questions, their own, or all of them
 * when allowed, and author name, block and flat are filled in through rows_with_authors. Create,
 * answer and delete each keep the matching activity-feed entry of type "consulta" in step with the
 * question row.
 */
#include "db/consultas_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// usuario_id turns null when the account is deleted; the index follows the list order, newest
// first, with id breaking ties.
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

// Used as the feed type on create, answer and delete alike; a different value in one of them would
// leave its entry unmatched.
constexpr const char* kTipoActividad = "consulta";

constexpr const char* kSelect =
    "SELECT c.id, c.usuario_id, c.titulo, c.mensaje, c.es_publica, c.estado, c.respuesta, c.fecha_respuesta,"
    " c.fecha_creacion FROM consultas c";

// ?2 the reader, ?3 whether he reads every question.
constexpr const char* kVisible = " AND (?3 OR c.es_publica = 1 OR c.usuario_id = ?2)";

// Columns in kSelect order; author, answer and answer date may be null.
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
  return c;
}

// A missing flat becomes an empty string.
void name_author(Consulta& c, const Autor& autor) {
  c.autor = autor.nombre;
  c.bloque = autor.bloque;
  c.piso = autor.piso.value_or("");
}

}  // namespace

// Example: reader 7 with todas false sees public questions and those by 7, but not a private one
// by 9.
std::vector<Consulta> list_consultas(Db& db, int64_t comunidad_id, int64_t usuario_id, bool todas) {
  return rows_with_authors(
      db,
      db.query(std::string(kSelect) + " WHERE c.comunidad_id = ?1" + kVisible +
                   " ORDER BY c.fecha_creacion DESC, c.id DESC",
               comunidad_id, usuario_id, todas),
      read_consulta, name_author);
}

// The same filter applies here, so another resident's private question comes back as nullopt, just
// like an unknown id.
std::optional<Consulta> find_consulta(Db& db, int64_t comunidad_id, int64_t id, int64_t usuario_id, bool todas) {
  return first(rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE c.comunidad_id = ?1" + kVisible + " AND c.id = ?4", comunidad_id,
                   usuario_id, todas, id),
      read_consulta, name_author));
}

int64_t create_consulta(Db& db, const NuevaConsulta& n) {
  // One date serves both the question and its feed entry, which starts as pending and carries the
  // question's public flag.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipoActividad,
                             .titulo = n.titulo, .estado = "pendiente", .fecha = fecha, .publica = n.es_publica};
  return insert_with_activity(db, creado, [&] {
    db.exec(
        "INSERT INTO consultas (comunidad_id, usuario_id, titulo, mensaje, es_publica, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        n.comunidad_id, n.usuario_id, n.titulo, n.mensaje, n.es_publica, fecha);
    return db.last_insert_id();
  });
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
    // The feed entry changes only when this call did the answering; a second answer changes
    // nothing and returns false.
    if (answered) update_activity_state(db, comunidad_id, kTipoActividad, id, "respondida");
  });
  return answered;
}

bool delete_consulta(Db& db, int64_t comunidad_id, int64_t id) {
  // The delete is limited to the community; false when no row matched.
  return remove_with_activity(db, comunidad_id, kTipoActividad, id, [&] {
    return db.exec("DELETE FROM consultas WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id) > 0;
  });
}

}  // namespace tavelo
