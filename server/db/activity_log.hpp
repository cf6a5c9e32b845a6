// The community's activity log: one row per thing that happened (an incident
// reported, a poll opened, a booking made...). The home-wall feed reads the rows
// visible to the whole community; the timelines read a user's own rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"

namespace tavelo {

struct ActivityEntry {
  int64_t comunidad_id = 0;
  std::optional<int64_t> usuario_id;   // who did it (null for the system)
  std::string tipo;                    // "incidencia", "sondeo", "reserva", "consulta", "anuncio", ...
  std::string titulo;
  std::string estado;                  // the record's state at the time, "" when it has none
  std::optional<std::string> fecha;    // ISO 8601; now when absent
  bool publica = true;                 // false: only its author's timeline shows it (e.g. a private query)
  std::optional<int64_t> ref_id;       // the record it is about, to follow its state or remove it
  std::optional<std::string> instalacion;  // the facility's name, for bookings
};

// Appends an entry; returns its id.
int64_t log_activity(Db& db, const ActivityEntry& entry);

// Keeps the entries about a record in step with it.
void update_activity_state(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& estado);
void update_activity_title(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& titulo);
void remove_activity(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id);

// Deletes the row `id` of `table` in the community together with its entries of
// kind `tipo`, in one transaction; false when there was no such row. `table` is
// always a constant of the calling store, never request text.
bool delete_logged_record(Db& db, const char* table, const std::string& tipo, int64_t comunidad_id, int64_t id);

// Table `actividad_log`: id, comunidad_id, usuario_id, tipo, titulo, estado,
// fecha, publica (0/1), ref_id, instalacion. Readers select from it directly,
// always with `comunidad_id = ?` and, for the community feed, `publica = 1`.

}  // namespace tavelo
