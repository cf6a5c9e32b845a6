// The residents' participation table, counted from the activity log (a user's own timeline is
// the log's own call, `activity_of_user` in db/activity_log.hpp). Owns no table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/activity_log.hpp"

namespace tavelo {

struct ParticipacionVecino {
  int64_t id = 0;
  std::string nombre, piso, email;
  int64_t incidencias = 0, sondeos = 0, reservas = 0, consultas = 0, anuncios = 0;
  std::optional<std::string> ultima_actividad;  // the newest entry of any time
  std::string nivel_actividad;                  // activo, bajo, inactivo
};

// Every account of the community (the operator's excepted), with its counts since `desde`
// (ISO date-time), zero counts included.
std::vector<ParticipacionVecino> participation(Db& db, int64_t comunidad_id, const std::string& desde);

// Moves whenever anything the participation table shows may have changed: the community's
// activity log, or its accounts' names, floors, e-mails and roles.
struct VersionParticipacion {
  int64_t log = 0, cuentas = 0;
  bool operator==(const VersionParticipacion&) const = default;
};
VersionParticipacion participation_version(Db& db, int64_t comunidad_id);

// The level for a number of entries in the period.
std::string activity_level(int64_t total);

}  // namespace tavelo
