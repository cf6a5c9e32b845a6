/*
 * Keeps each community's document records: declares their table with version triggers, reads rows
 * into Documento with the uploader's current name attached, and writes or removes a record
 * together with its entry in the community's activity feed. Readers list or find documents within
 * one community, and documentos_version tells a caller when a list it built is out of date.
 * Deletion returns the stored file name, so removing the file itself is left to the caller.
 */
#include "db/documentos_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"
#include "db/archivos_guardados.hpp"

namespace tavelo {

namespace {

// nombre_archivo is UNIQUE, so no two records name the same stored file; the index matches the
// list's newest-first order, with id breaking ties within one timestamp.
const SchemaSteps schema(
    "documentos",
    {R"(CREATE TABLE documentos (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          categoria TEXT NOT NULL CHECK (categoria IN ('actas','cuentas','contratos','normativa','otros')),
          nombre_archivo TEXT NOT NULL UNIQUE,
          nombre_original TEXT NOT NULL,
          tipo TEXT NOT NULL,
          peso_bytes INTEGER NOT NULL,
          fecha_subida TEXT NOT NULL);
        CREATE INDEX documentos_comunidad ON documentos(comunidad_id, fecha_subida DESC, id DESC);)",
     // Moves with every change to a community's documents, so their list is built again only then.
     version_triggers("documentos", "documentos_version", "")});

constexpr const char* kTipo = "documento";

constexpr const char* kSelect =
    "SELECT d.id, d.titulo, d.categoria, d.nombre_archivo, d.nombre_original, d.tipo, d.peso_bytes,"
    " d.fecha_subida, d.usuario_id FROM documentos d";

// Column numbers follow kSelect's order, so a column added there shifts these; usuario_id is
// optional because deleting the account sets it to NULL.
Documento read_documento(const Stmt& s) {
  Documento d;
  d.id = s.int64(0);
  d.titulo = s.text(1);
  d.categoria = s.text(2);
  d.nombre_archivo = s.text(3);
  d.nombre_original = s.text(4);
  d.tipo = s.text(5);
  d.peso_bytes = s.int64(6);
  d.fecha_subida = s.text(7);
  d.usuario_id = s.opt_int64(8);
  return d;
}

void name_author(Documento& d, const Autor& autor) { d.autor = autor.nombre; }

const ArchivosGuardados archivos("documentos", "SELECT nombre_archivo FROM documentos");

}  // namespace

bool is_documento_categoria(const std::string& c) {
  return c == "actas" || c == "cuentas" || c == "contratos" || c == "normativa" || c == "otros";
}

std::vector<Documento> list_documentos(Db& db, int64_t comunidad_id) {
  return rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE d.comunidad_id = ?1 ORDER BY d.fecha_subida DESC, d.id DESC",
                   comunidad_id),
      read_documento, name_author);
}

// A community with no row in documentos_version reads as version 0.
int64_t documentos_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM documentos_version WHERE comunidad_id = ?1", comunidad_id);
  return s.step() ? s.int64(0) : 0;
}

// Both the id and the community must match, so an id belonging to another community gives none.
std::optional<Documento> find_documento(Db& db, int64_t comunidad_id, int64_t id) {
  return first(rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE d.id = ?1 AND d.comunidad_id = ?2", id, comunidad_id),
      read_documento, name_author));
}

int64_t create_documento(Db& db, const NuevoDocumento& n) {
  // The same timestamp goes into the record and its feed entry, so both show one date.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipo,
                             .titulo = n.titulo, .fecha = fecha};
  return insert_with_activity(db, creado, [&] {
    db.exec(
        "INSERT INTO documentos (comunidad_id, usuario_id, titulo, categoria, nombre_archivo, nombre_original, tipo,"
        " peso_bytes, fecha_subida) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        n.comunidad_id, n.usuario_id, n.titulo, n.categoria, n.nombre_archivo, n.nombre_original, n.tipo,
        n.peso_bytes, fecha);
    return db.last_insert_id();
  });
}

std::optional<std::string> delete_documento(Db& db, int64_t comunidad_id, int64_t id) {
  std::optional<std::string> archivo;
  db.transaction([&] {
    {
      // The SELECT lives in its own block so its statement is reset before the DELETE runs; when
      // no row matches, archivo stays empty, nothing is deleted and the caller gets none.
      auto s = db.query("SELECT nombre_archivo FROM documentos WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
      if (!s.step()) return;
      archivo = s.text(0);
    }
    db.exec("DELETE FROM documentos WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    remove_activity(db, comunidad_id, kTipo, id);
  });
  return archivo;
}

}  // namespace tavelo
