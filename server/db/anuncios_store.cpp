/*
 * Stores a community's classified ads and the reports made on them. Reads join each ad to its
 * author's current name and hide other people's expired ads by comparing the expiry with now.
 * Creating an ad writes it with an expiry 30 days on and logs an 'anuncio' activity entry in the
 * same transaction. Deleting it removes the row and its activity entries and hands back the image
 * path. The image column is declared to the start-up file sweep, so the images that ads still name
 * are kept.
 */
#include "db/anuncios_store.hpp"

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"
#include "db/archivos_guardados.hpp"

namespace tavelo {

namespace {

// Reports are kept per ad and reporter, for the administrator to review.
const SchemaSteps schema(
    "anuncios",
    {R"(CREATE TABLE anuncios (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          categoria TEXT NOT NULL CHECK (categoria IN ('venta','busqueda','servicios','mascotas','otros')),
          descripcion TEXT NOT NULL,
          datos_contacto TEXT NOT NULL,
          imagen TEXT,
          fecha_creacion TEXT NOT NULL,
          fecha_expiracion TEXT NOT NULL);
        CREATE INDEX anuncios_comunidad ON anuncios(comunidad_id, fecha_creacion DESC, id DESC);
        CREATE TABLE anuncio_reportes (
          id INTEGER PRIMARY KEY,
          anuncio_id INTEGER NOT NULL REFERENCES anuncios(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          motivo TEXT NOT NULL,
          fecha TEXT NOT NULL,
          UNIQUE (anuncio_id, usuario_id));)"});

// Activity kind for ads: creation and deletion must use the same string to find the same entries.
constexpr const char* kTipoActividad = "anuncio";

// Columns are listed in the order read_anuncio reads them by index.
constexpr const char* kSelect =
    "SELECT a.id, a.usuario_id, a.titulo, a.categoria, a.descripcion, a.datos_contacto, a.imagen,"
    " a.fecha_creacion, a.fecha_expiracion FROM anuncios a";

// ?2 now, ?3 the reader: other people's expired ads are hidden, his own never.
constexpr const char* kVisible = " AND (a.fecha_expiracion > ?2 OR a.usuario_id = ?3)";

Anuncio read_anuncio(const Stmt& s) {
  Anuncio a;
  a.id = s.int64(0);
  a.usuario_id = s.opt_int64(1);
  a.titulo = s.text(2);
  a.categoria = s.text(3);
  a.descripcion = s.text(4);
  a.datos_contacto = s.text(5);
  a.imagen = s.opt_text(6);
  a.fecha_creacion = s.text(7);
  a.fecha_expiracion = s.text(8);
  return a;
}

// Only the author's name is kept; ads do not show the floor.
void name_author(Anuncio& a, const Autor& autor) { a.autor = autor.nombre; }

// Adds seconds to an ISO 8601 UTC time in SQLite's own calendar arithmetic.
std::string iso_plus(Db& db, const std::string& iso, long long seconds) {
  // The modifier is built as, say, '2592000 seconds' for 30 days, and SQLite's calendar does the
  // arithmetic. The result uses the same 'T…Z' shape that the text comparison in kVisible relies
  // on.
  auto s = db.query("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', ?1, ?2)", iso, std::to_string(seconds) + " seconds");
  s.step();
  return s.text(0);
}

// Declares the image column to the start-up sweep, so files under uploads that some ad names are
// not removed.
const ArchivosGuardados imagenes("uploads", "SELECT imagen FROM anuncios WHERE imagen IS NOT NULL");

}  // namespace

bool is_anuncio_categoria(const std::string& c) {
  return c == "venta" || c == "busqueda" || c == "servicios" || c == "mascotas" || c == "otros";
}

bool is_motivo_reporte(const std::string& m) {
  return m == "Spam / Publicidad" || m == "Contenido ofensivo" || m == "Falso / Estafa";
}

std::vector<Anuncio> list_anuncios(Db& db, int64_t comunidad_id, const std::optional<std::string>& categoria,
                                   int64_t lector_id) {
  // A null ?4 means no category filter, and lector_id lets the reader's own expired ads through.
  return rows_with_authors(
      db,
      db.query(std::string(kSelect) + " WHERE a.comunidad_id = ?1" + kVisible +
                   " AND (?4 IS NULL OR a.categoria = ?4) ORDER BY a.fecha_creacion DESC, a.id DESC",
               comunidad_id, now_iso(), lector_id, categoria),
      read_anuncio, name_author);
}

std::optional<Anuncio> find_anuncio(Db& db, int64_t comunidad_id, int64_t id, int64_t lector_id) {
  // Someone else's expired ad comes back as none, exactly like a missing one.
  return first(rows_with_authors(
      db, db.query(std::string(kSelect) + " WHERE a.comunidad_id = ?1" + kVisible + " AND a.id = ?4", comunidad_id,
                   now_iso(), lector_id, id),
      read_anuncio, name_author));
}

int64_t create_anuncio(Db& db, const NuevoAnuncio& n) {
  // One date serves the ad's creation, the base of its expiry and its activity entry, so all three
  // agree.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipoActividad,
                             .titulo = n.titulo, .fecha = fecha};
  return insert_with_activity(db, creado, [&] {
    // The expiry is computed inside the transaction, as fecha plus kAnuncioVidaSegundos.
    db.exec(
        "INSERT INTO anuncios (comunidad_id, usuario_id, titulo, categoria, descripcion, datos_contacto, imagen,"
        " fecha_creacion, fecha_expiracion) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        n.comunidad_id, n.usuario_id, n.titulo, n.categoria, n.descripcion, n.datos_contacto, n.imagen, fecha,
        iso_plus(db, fecha, kAnuncioVidaSegundos));
    return db.last_insert_id();
  });
}

void renew_anuncio(Db& db, int64_t comunidad_id, int64_t id) {
  // Renewal counts from now, not from the old expiry: an ad renewed one day before expiring gains
  // 29 days, not 30.
  db.exec("UPDATE anuncios SET fecha_expiracion = ?1 WHERE id = ?2 AND comunidad_id = ?3",
          iso_plus(db, now_iso(), kAnuncioVidaSegundos), id, comunidad_id);
}

bool report_anuncio(Db& db, int64_t id, int64_t usuario_id, const std::string& motivo) {
  // The UNIQUE pair with DO NOTHING makes a repeat report by the same user change no row, so the
  // count is 0 and the call returns false.
  return db.exec(
             "INSERT INTO anuncio_reportes (anuncio_id, usuario_id, motivo, fecha) VALUES (?1, ?2, ?3, ?4)"
             " ON CONFLICT (anuncio_id, usuario_id) DO NOTHING",
             id, usuario_id, motivo, now_iso()) > 0;
}

std::optional<std::string> delete_anuncio(Db& db, int64_t comunidad_id, int64_t id) {
  std::optional<std::string> imagen;
  db.transaction([&] {
    {
      // The image path is read before its row goes, in the same transaction. If no ad of this
      // community matches, nothing is deleted and none is returned.
      auto s = db.query("SELECT imagen FROM anuncios WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
      if (!s.step()) return;
      imagen = s.opt_text(0);
    }
    // Deletes the ad's row and then its activity entries of kind 'anuncio'.
    remove_with_activity(db, comunidad_id, kTipoActividad, id, [&] {
      return db.exec("DELETE FROM anuncios WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id) > 0;
    });
  });
  return imagen;
}

}  // namespace tavelo
