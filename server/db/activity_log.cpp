/*
 * Owns the activity log. The schema steps create actividad_log and its indexes, and a second
 * family adds the participation index and the triggers behind actividad_log_version. Other stores
 * append entries with log_activity and keep them in step with their records, matched by community,
 * kind and ref_id. insert_with_activity and remove_with_activity pair a record's own insert or
 * delete with its entry in one transaction. The readers serve the home wall, a user's timeline,
 * the streamed dates behind the participation table and the log's version.
 */
#include "db/activity_log.hpp"

#include "core/text.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {
// Entries go with their community but outlive their author's account, whose id turns null. estado
// is '' rather than null, and the readers turn it back into none with NULLIF.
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

// Shipped as the residents' activity family (its name is its record in esquema_versiones): one
// pass over a user's entries in log order serves both the counts and the newest date, and the
// log's version lets the participation table be reused until the log changes. Its third step,
// the accounts' version, is the accounts store's part.
const SchemaSteps participacion("actividad_vecinos",
                                {R"(CREATE INDEX actividad_log_participacion
                               ON actividad_log(comunidad_id, usuario_id, tipo, fecha);)",
                                 version_triggers("actividad_log", "actividad_log_version", ""), ""},
                                2);

// The kinds the timelines know; the log also holds others (notices, polls opened...)
// that are the community's, not a resident's doing.
constexpr const char* kTiposPropios = "('incidencia', 'sondeo', 'reserva', 'consulta', 'anuncio')";

}  // namespace

// An absent fecha is stamped with now. The id returned is the log row's own, not the ref_id.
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
  // Every entry matching community, kind and ref_id takes the new state; when none match, nothing
  // changes.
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

void update_activity_facility(Db& db, int64_t comunidad_id, const std::string& tipo,
                              const std::vector<int64_t>& ref_ids, const std::string& instalacion) {
  // ?1 is bound once and fills both columns, so a booking's title becomes the facility's new name.
  // json_each reads ?4 as a JSON array of ids, and an empty array matches no row.
  db.exec(
      "UPDATE actividad_log SET titulo = ?1, instalacion = ?1 WHERE comunidad_id = ?2 AND tipo = ?3"
      " AND ref_id IN (SELECT value FROM json_each(?4))",
      instalacion, comunidad_id, tipo, ref_ids);
}

void remove_activities(Db& db, int64_t comunidad_id, const std::string& tipo, const std::vector<int64_t>& ref_ids) {
  // The id list goes in as one JSON array, so any number of records is removed in a single
  // statement.
  db.exec(
      "DELETE FROM actividad_log WHERE comunidad_id = ?1 AND tipo = ?2 AND ref_id IN (SELECT value FROM json_each(?3))",
      comunidad_id, tipo, ref_ids);
}

// entry is taken by value, so setting its ref_id leaves the caller's copy untouched. The record
// and its entry are written in the same transaction.
int64_t insert_with_activity(Db& db, ActivityEntry entry, const std::function<int64_t()>& insert) {
  db.transaction([&] {
    entry.ref_id = insert();
    log_activity(db, entry);
  });
  // ref_id was set inside the transaction just above, so it holds a value here.
  return *entry.ref_id;
}

bool remove_with_activity(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                          const std::function<bool()>& remove) {
  bool removed = false;
  db.transaction([&] {
    // Entries are removed only when a row actually went, so a missing record or one of another
    // community leaves the log as it was.
    removed = remove();
    if (removed) remove_activity(db, comunidad_id, tipo, ref_id);
  });
  return removed;
}

std::vector<ActividadReciente> recent_public_activity(Db& db, int64_t comunidad_id, int limit) {
  // The first lambda reads each row, and the second copies the author's name and floor onto it.
  // Ties on fecha fall back to id so the order is stable, and publica = 1 keeps private entries
  // off the wall.
  return rows_with_authors(
      db,
      db.query("SELECT id, usuario_id, tipo, titulo, NULLIF(estado, ''), fecha, instalacion FROM actividad_log"
               " WHERE comunidad_id = ?1 AND publica = 1"
               " AND tipo IN ('incidencia', 'documento', 'aviso', 'votacion', 'reserva')"
               " ORDER BY fecha DESC, id DESC LIMIT ?2",
               comunidad_id, limit),
      [](const Stmt& s) {
        return ActividadReciente{.id = s.int64(0), .usuario_id = s.opt_int64(1), .tipo = s.text(2),
                                 .titulo = s.text(3), .estado = s.opt_text(4), .fecha = s.text(5),
                                 .instalacion = s.opt_text(6)};
      },
      [](ActividadReciente& a, const Autor& autor) {
        a.usuario_nombre = autor.nombre;
        a.usuario_piso = autor.piso;
      });
}

std::vector<EntradaActividad> activity_of_user(Db& db, int64_t comunidad_id, int64_t usuario_id) {
  // There is no publica filter, so the user's private entries are included; only the five own
  // kinds are read.
  return rows(db.query(std::string("SELECT id, tipo, titulo, NULLIF(estado, ''), fecha, instalacion FROM actividad_log"
                                   " WHERE comunidad_id = ?1 AND usuario_id = ?2 AND tipo IN ") +
                           kTiposPropios + " ORDER BY fecha DESC, id DESC",
                       comunidad_id, usuario_id),
              [](const Stmt& s) {
                EntradaActividad e{.id = s.int64(0), .tipo = s.text(1), .titulo = s.text(2)};
                // A vote's entry names the poll, never what was chosen.
                if (e.tipo != "sondeo") e.estado = s.opt_text(3);
                e.fecha = s.text(4);
                e.instalacion = s.opt_text(5);
                return e;
              });
}

void each_own_entry_date(Db& db, int64_t comunidad_id, const OwnEntryDate& fn) {
  // Entries with no user are left out. Ordering by user, kind and date lets the caller build
  // sorted lists without sorting.
  auto s = db.query(std::string("SELECT usuario_id, tipo, fecha FROM actividad_log"
                                " WHERE comunidad_id = ?1 AND usuario_id IS NOT NULL AND tipo IN ") +
                        kTiposPropios + " ORDER BY usuario_id, tipo, fecha",
                    comunidad_id);
  while (s.step()) fn(s.int64(0), s.text(1), s.text(2));  // streamed: a community's log may be long
}

int64_t activity_log_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM actividad_log_version WHERE comunidad_id = ?1", comunidad_id);
  // A community with no version row reads as 0.
  return s.step() ? s.int64(0) : 0;
}

}  // namespace tavelo
