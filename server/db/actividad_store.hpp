// Reading the community's activity log (written through db/activity_log.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

struct ActividadReciente {
  int64_t id = 0;
  std::string tipo;
  std::string titulo;
  std::optional<std::string> estado;  // none when the entry has no state
  std::string fecha;
  std::optional<std::string> instalacion;
  std::optional<std::string> usuario_nombre;  // the actor as the account is now; none for the system
  std::optional<std::string> usuario_piso;
};

// The newest entries that the whole community may see (never a private one), newest first,
// of the kinds the home wall draws (incidents, documents, notices, polls, bookings): the
// timelines of other records (ads, queries, votes) read their own calls.
std::vector<ActividadReciente> recent_public_activity(Db& db, int64_t comunidad_id, int limit);

}  // namespace tavelo
