// The residents' own activity, read from the activity log: one user's timeline
// and the community's participation table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

struct EntradaActividad {
  int64_t id = 0;
  std::string tipo;  // incidencia, sondeo, reserva, consulta or anuncio
  std::string titulo;
  std::optional<std::string> estado;
  std::string fecha;
  std::optional<std::string> instalacion;
};

// Everything the user did in the community, newest first (private entries too:
// the timeline is his own, or the board's view of it).
std::vector<EntradaActividad> activity_of_user(Db& db, int64_t comunidad_id, int64_t usuario_id);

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
