// Facility bookings (table `reservas`, owned here): one user, one facility, one slot of one day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "db/instalaciones_store.hpp"

namespace tavelo {

struct Reserva {
  int64_t id = 0;
  int64_t instalacion_id = 0;
  std::string instalacion;  // the facility's name as it is now
  std::string fecha;        // yyyy-mm-dd
  std::string hora_inicio;  // HH:MM
  std::string hora_fin;
  std::optional<int64_t> usuario_id;
  std::optional<std::string> usuario_nombre;
  std::optional<std::string> piso;
  std::string fecha_creacion;  // ISO 8601
};

// The first and last day (yyyy-mm-dd) of the facility's limit period around `fecha`:
// the day itself, its Monday-to-Sunday week, or its calendar month.
std::pair<std::string, std::string> periodo_de(const std::string& periodo_limite, const std::string& fecha);

// Bookings of one user and facility within the limit period of `fecha`.
int contar_reservas_periodo(Db& db, int64_t instalacion_id, int64_t usuario_id, const std::string& periodo_limite,
                            const std::string& fecha);

// The facility's bookings of one day, by start time.
std::vector<Reserva> reservas_del_dia(Db& db, int64_t comunidad_id, const Instalacion& inst, const std::string& fecha);
// The user's bookings from `desde` on, soonest first.
std::vector<Reserva> reservas_de_usuario(Db& db, int64_t comunidad_id, int64_t usuario_id, const std::string& desde);
// The facility's bookings from `desde` on, latest first, with who made them.
std::vector<Reserva> reservas_de_instalacion(Db& db, int64_t comunidad_id, const Instalacion& inst,
                                             const std::string& desde);
std::optional<Reserva> find_reserva(Db& db, int64_t comunidad_id, int64_t id);

enum class ResultadoReserva { creada, ocupada, limite };

struct NuevaReserva {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string fecha;
  int inicio = 0;  // minutes since midnight
  int fin = 0;
};

// Books the slot unless it overlaps another booking of the facility that day or
// the user has reached the facility's limit for the period; both checks and the
// insert run in one write transaction, so concurrent requests cannot both pass.
// Logs the booking in the activity log. `id` receives the new booking's id.
ResultadoReserva crear_reserva(Db& db, const Instalacion& inst, const NuevaReserva& nueva, int64_t& id);

// Removes the booking and its activity entry.
void delete_reserva(Db& db, int64_t comunidad_id, int64_t id);

// The bookings follow their facility by its id; their activity entries carry its name as text:
// a renamed facility renames them, a deleted one (its bookings go with it) removes them.
void rename_bookings_activity(Db& db, int64_t comunidad_id, int64_t instalacion_id, const std::string& nombre);
void remove_bookings_activity(Db& db, int64_t comunidad_id, int64_t instalacion_id);

}  // namespace tavelo
