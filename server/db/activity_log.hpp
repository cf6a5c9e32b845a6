// The community's activity log (tables `actividad_log` and `actividad_log_version`, owned here):
// one row per thing that happened (an incident reported, a poll opened, a booking made...). The
// home-wall feed reads the rows visible to the whole community; the timelines read a user's own
// rows. Other stores write and read it only through these calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// Filled with designated initializers; every field left out takes its default.
struct ActivityEntry {
  int64_t comunidad_id = 0;
  std::optional<int64_t> usuario_id{};   // who did it (null for the system)
  std::string tipo{};                    // "incidencia", "sondeo", "reserva", "consulta", "anuncio", ...
  std::string titulo{};
  std::string estado{};                  // the record's state at the time, "" when it has none
  std::optional<std::string> fecha{};    // ISO 8601; now when absent
  bool publica = true;                   // false: only its author's timeline shows it (e.g. a private query)
  std::optional<int64_t> ref_id{};       // the record it is about, to follow its state or remove it
  std::optional<std::string> instalacion{};  // the facility's name, for bookings
};

// Appends an entry; returns its id.
int64_t log_activity(Db& db, const ActivityEntry& entry);

// Keeps the entries about a record in step with it.
void update_activity_state(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& estado);
void update_activity_title(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                           const std::string& titulo);
void remove_activity(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id);
// The same for many records at once: entries named after a facility (bookings) take its new
// name as title and facility; a facility's bookings leave with it.
void update_activity_facility(Db& db, int64_t comunidad_id, const std::string& tipo,
                              const std::vector<int64_t>& ref_ids, const std::string& instalacion);
void remove_activities(Db& db, int64_t comunidad_id, const std::string& tipo, const std::vector<int64_t>& ref_ids);

// Runs `insert` (the caller's own insert of its record, returning the new id) and logs `entry`
// about it (its ref_id the new id), in one transaction; returns the new id.
int64_t insert_with_activity(Db& db, ActivityEntry entry, const std::function<int64_t()>& insert);
// Runs `remove` (the caller's own delete of its record, true when a row went) and then removes
// the record's entries of kind `tipo`, in one transaction; returns what `remove` returned.
bool remove_with_activity(Db& db, int64_t comunidad_id, const std::string& tipo, int64_t ref_id,
                          const std::function<bool()>& remove);

// ---- Reading ------------------------------------------------------------------
struct ActividadReciente {
  int64_t id = 0;
  std::optional<int64_t> usuario_id{};
  std::string tipo{};
  std::string titulo{};
  std::optional<std::string> estado{};  // none when the entry has no state
  std::string fecha{};
  std::optional<std::string> instalacion{};
  std::optional<std::string> usuario_nombre{};  // the actor as the account is now; none for the system
  std::optional<std::string> usuario_piso{};
};

// The newest entries that the whole community may see (never a private one), newest first,
// of the kinds the home wall draws (incidents, documents, notices, polls, bookings): the
// timelines of other records (ads, queries, votes) read their own calls.
std::vector<ActividadReciente> recent_public_activity(Db& db, int64_t comunidad_id, int limit);

// An entry of a user's own timeline: the kinds that are a resident's own doing (incidents,
// votes, bookings, queries, ads); the log's other kinds are the community's.
struct EntradaActividad {
  int64_t id = 0;
  std::string tipo{};  // incidencia, sondeo, reserva, consulta or anuncio
  std::string titulo{};
  std::optional<std::string> estado{};
  std::string fecha{};
  std::optional<std::string> instalacion{};
};

// Everything the user did in the community, newest first (private entries too:
// the timeline is his own, or the board's view of it).
std::vector<EntradaActividad> activity_of_user(Db& db, int64_t comunidad_id, int64_t usuario_id);

// The dates of every user's own entries in the community, handed over one by one by user, kind
// and date.
using OwnEntryDate = std::function<void(int64_t usuario_id, const std::string& tipo, std::string fecha)>;
void each_own_entry_date(Db& db, int64_t comunidad_id, const OwnEntryDate& fn);

// Moves with every insert, delete or update of the community's entries.
int64_t activity_log_version(Db& db, int64_t comunidad_id);

}  // namespace tavelo
