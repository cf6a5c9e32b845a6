// The community's bookable facilities and their weekly schedules.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// The weekday keys of a schedule, from Sunday (0) as the calendar counts them.
extern const char* const kDiasSemana[7];

struct Instalacion {
  int64_t id = 0;
  std::string nombre;  // unique in the community: bookings name their facility by it
  int duracion_minutos = 60;
  int limite_reservas = 1;
  std::string periodo_limite = "dia";  // "dia", "semana" or "mes"
  std::string normas;
  nlohmann::json horarios = nlohmann::json::array();  // as the board sent it, already checked
};

// A slot as [start, end) in minutes since midnight.
using Hueco = std::pair<int, int>;

// The slots a schedule offers on a weekday (0 = Sunday): the first entry of
// that day, when active, cut slice by slice in stored order into pieces of the
// slot length; a slice's remainder shorter than one slot is not offered.
std::vector<Hueco> huecos_del_dia(const Instalacion& inst, int weekday);

// The community's facilities, oldest first.
std::vector<Instalacion> list_instalaciones(Db& db, int64_t comunidad_id);
std::optional<Instalacion> find_instalacion(Db& db, int64_t comunidad_id, int64_t id);
std::optional<Instalacion> find_instalacion_por_nombre(Db& db, int64_t comunidad_id, const std::string& nombre);
// The community's facilities' names, by id.
std::unordered_map<int64_t, std::string> facility_names(Db& db, int64_t comunidad_id);

// Both return false, storing nothing, when another facility of the community has that name.
// `id` receives the new facility's id.
bool create_instalacion(Db& db, int64_t comunidad_id, const Instalacion& inst, int64_t& id);
// A new name also renames the facility in the activity entries of its bookings.
bool update_instalacion(Db& db, int64_t comunidad_id, const Instalacion& inst);
// Removes the facility, its bookings and their activity entries; false when it is not the community's.
bool delete_instalacion(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
