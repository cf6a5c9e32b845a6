/*
 * Stores a community's notices. Creating, retitling and deleting a notice each go with its 'aviso'
 * activity entry in one transaction, so the home wall names notices as they stand. Reads list
 * notices pinned first, then newest, each with its author's current name. A trigger-fed version
 * per community moves with every change to avisos, so a caller can keep a built list until the
 * version moves.
 */
#include "db/avisos_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

const SchemaSteps schema(
    "avisos",
    {R"(CREATE TABLE avisos (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          contenido TEXT NOT NULL,
          tipo TEXT NOT NULL DEFAULT 'general' CHECK (tipo IN ('general','urgente','evento')),
          es_destacado INTEGER NOT NULL DEFAULT 0,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX avisos_comunidad ON avisos(comunidad_id, es_destacado DESC, fecha_creacion DESC, id DESC);)",
     // Moves with every change to a community's notices, so their list is built again only then.
     version_triggers("avisos", "avisos_version", "")});

// Activity kind shared by create, update and delete, so all three reach the same entries.
constexpr const char* kTipoActividad = "aviso";

// Columns are listed in the order read_aviso reads them by index.
constexpr const char* kSelect =
    "SELECT a.id, a.usuario_id, a.titulo, a.contenido, a.tipo, a.es_destacado, a.fecha_creacion FROM avisos a";

Aviso read_aviso(const Stmt& s) {
  Aviso a;
  a.id = s.int64(0);
  a.usuario_id = s.opt_int64(1);
  a.titulo = s.text(2);
  a.contenido = s.text(3);
  a.tipo = s.text(4);
  // Stored as an integer; any nonzero value counts as pinned.
  a.es_destacado = s.int64(5) != 0;
  a.fecha_creacion = s.text(6);
  return a;
}

void name_author(Aviso& a, const Autor& autor) { a.autor = autor.nombre; }

}  // namespace

bool is_aviso_tipo(const std::string& tipo) {
  return tipo == "general" || tipo == "urgente" || tipo == "evento";
}

std::vector<Aviso> list_avisos(Db& db, int64_t comunidad_id) {
  // Pinned notices come first, then the newest; id breaks ties between notices of the same
  // instant.
  return rows_with_authors(
      db,
      db.query(std::string(kSelect) +
                   " WHERE a.comunidad_id = ?1 ORDER BY a.es_destacado DESC, a.fecha_creacion DESC, a.id DESC",
               comunidad_id),
      read_aviso, name_author);
}

int64_t avisos_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM avisos_version WHERE comunidad_id = ?1", comunidad_id);
  // A community with no version row reads as 0.
  return s.step() ? s.int64(0) : 0;
}

std::optional<Aviso> find_aviso(Db& db, int64_t comunidad_id, int64_t id) {
  // Matches the community as well as the id, so another community's notice comes back as none.
  return first(rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE a.id = ?1 AND a.comunidad_id = ?2", id, comunidad_id), read_aviso,
      name_author));
}

int64_t create_aviso(Db& db, const NuevoAviso& n) {
  // The notice and its activity entry share this date.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipoActividad,
                             .titulo = n.titulo, .fecha = fecha};
  return insert_with_activity(db, creado, [&] {
    db.exec(
        "INSERT INTO avisos (comunidad_id, usuario_id, titulo, contenido, tipo, es_destacado, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        n.comunidad_id, n.usuario_id, n.titulo, n.contenido, n.tipo, n.es_destacado, fecha);
    return db.last_insert_id();
  });
}

bool update_aviso(Db& db, int64_t comunidad_id, int64_t id, const CambiosAviso& c) {
  bool changed = false;
  db.transaction([&] {
    // The changed-row count tells whether a notice of this community matched. A missing id or
    // another community's notice changes nothing and leaves the log alone.
    changed = db.exec(
                  "UPDATE avisos SET titulo = ?1, contenido = ?2, tipo = ?3, es_destacado = ?4"
                  " WHERE id = ?5 AND comunidad_id = ?6",
                  c.titulo, c.contenido, c.tipo, c.es_destacado, id, comunidad_id) > 0;
    // The feed names the notice as it reads now.
    if (changed) update_activity_title(db, comunidad_id, kTipoActividad, id, c.titulo);
  });
  return changed;
}

bool delete_aviso(Db& db, int64_t comunidad_id, int64_t id) {
  // Returns false when this community had no notice with that id, and its activity entries go only
  // when the notice did.
  return remove_with_activity(db, comunidad_id, kTipoActividad, id, [&] {
    return db.exec("DELETE FROM avisos WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id) > 0;
  });
}

}  // namespace tavelo
