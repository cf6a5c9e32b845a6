/*
 * Stores each community's incidents in the `incidencias` table and keeps a matching activity entry
 * in step with each one. Creating an incident inserts the row and its entry together, a state
 * change updates the entry only when a row changed, and deletion removes both in one transaction.
 * Reads fill each row, then copy the reporter's name and dwelling from the account as it is now.
 * Every lookup and write is filtered by community id as well as incident id, so an id belonging to
 * another community finds and changes nothing.
 */
#include "db/incidencias_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"
#include "db/archivos_guardados.hpp"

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
        CREATE INDEX incidencias_comunidad ON incidencias(comunidad_id, fecha_creacion DESC, id DESC);)",
     // Moves with every change to a community's incidents, so their list is built again only then.
     version_triggers("incidencias", "incidencias_version", "")});

constexpr const char* kTipo = "incidencia";

constexpr const char* kSelect =
    "SELECT i.id, i.usuario_id, i.titulo, i.descripcion, i.estado, i.foto, i.fecha_creacion FROM incidencias i";

Incidencia read_incidencia(const Stmt& s) {
  Incidencia i;
  i.id = s.int64(0);
  i.usuario_id = s.opt_int64(1);
  i.titulo = s.text(2);
  i.descripcion = s.text(3);
  i.estado = s.text(4);
  i.foto = s.opt_text(5);
  i.fecha_creacion = s.text(6);
  return i;
}

// The reporter's name and dwelling come from the account as it is now.
void name_author(Incidencia& i, const Autor& autor) {
  i.autor = autor.nombre;
  i.puerta = autor.piso;
}

// Ties the `uploads` directory to the photo names the table still refers to.
const ArchivosGuardados fotos("uploads", "SELECT foto FROM incidencias WHERE foto IS NOT NULL");

}  // namespace

// Admits three of the four states the table's CHECK allows; 'resuelto' passes the schema but not
// this test.
bool is_incidencia_estado(const std::string& estado) {
  return estado == "pendiente" || estado == "en_proceso" || estado == "solucionado";
}

std::vector<Incidencia> list_incidencias(Db& db, int64_t comunidad_id) {
  return rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE i.comunidad_id = ?1 ORDER BY i.fecha_creacion DESC, i.id DESC",
                   comunidad_id),
      read_incidencia, name_author);
}

VersionIncidencias incidencias_version(Db& db, int64_t comunidad_id) {
  // The reporters' names come from their accounts, which may be of another community (the
  // operator reports where he has switched to): any account's change moves the list's version.
  auto s = db.query("SELECT version FROM incidencias_version WHERE comunidad_id = ?1", comunidad_id);
  // With no version row for the community the incidents' part reads as 0.
  return {s.step() ? s.int64(0) : 0, all_accounts_version(db)};
}

std::optional<Incidencia> find_incidencia(Db& db, int64_t comunidad_id, int64_t id) {
  return first(rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE i.id = ?1 AND i.comunidad_id = ?2", id, comunidad_id),
      read_incidencia, name_author));
}

int64_t create_incidencia(Db& db, const NuevaIncidencia& n) {
  // The same timestamp goes into both the activity entry and the row, so the two agree.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipo,
                             .titulo = n.titulo, .estado = n.estado, .fecha = fecha};
  return insert_with_activity(db, creado, [&] {
    db.exec(
        "INSERT INTO incidencias (comunidad_id, usuario_id, titulo, descripcion, estado, foto, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        n.comunidad_id, n.usuario_id, n.titulo, n.descripcion, n.estado, n.foto, fecha);
    return db.last_insert_id();
  });
}

bool set_incidencia_estado(Db& db, int64_t comunidad_id, int64_t id, const std::string& estado) {
  bool changed = false;
  db.transaction([&] {
    // Only a changed row touches the activity entry; an id from another community returns false
    // and leaves the activity as it was.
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
      // This returns from the lambda only: with no row the transaction ends having deleted
      // nothing, and foto stays nullopt.
      if (!s.step()) return;
      foto = s.opt_text(0);
    }
    db.exec("DELETE FROM incidencias WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    remove_activity(db, comunidad_id, kTipo, id);
  });
  // The result is nullopt both when the incident was not found and when it had no photo.
  return foto;
}

}  // namespace tavelo
