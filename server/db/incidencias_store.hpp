// Incident reports of a community: what residents report, its state and its photo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// The states a user may choose. `resuelto` is an older spelling of solved that
// stored records may still carry; it is never accepted from a request.
bool is_incidencia_estado(const std::string& estado);

struct Incidencia {
  int64_t id = 0;
  std::optional<int64_t> usuario_id;  // null once the reporter's account is gone
  std::string titulo;
  std::string descripcion;
  std::string estado;
  std::optional<std::string> foto;    // "/uploads/<name>", made by this server
  std::string fecha_creacion;         // ISO 8601
  std::optional<std::string> autor;   // the reporter's name and dwelling, as they are now
  std::optional<std::string> puerta;
};

// The community's incidents, newest first.
std::vector<Incidencia> list_incidencias(Db& db, int64_t comunidad_id);
// What the list depends on: the community's incidents and the accounts that name their
// reporters. Equal versions mean an equal list.
struct VersionIncidencias {
  int64_t incidencias = 0;
  int64_t cuentas = 0;
  bool operator==(const VersionIncidencias&) const = default;
};
VersionIncidencias incidencias_version(Db& db, int64_t comunidad_id);
std::optional<Incidencia> find_incidencia(Db& db, int64_t comunidad_id, int64_t id);

struct NuevaIncidencia {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::string descripcion;
  std::string estado = "pendiente";
  std::optional<std::string> foto;
  std::optional<std::string> fecha;  // now when absent
};

// Inserts the incident and its entry in the community's activity log; returns its id.
int64_t create_incidencia(Db& db, const NuevaIncidencia& nueva);
// Changes the state (the activity entry follows it); false when the id is not the community's.
bool set_incidencia_estado(Db& db, int64_t comunidad_id, int64_t id, const std::string& estado);
// Removes the incident and its activity entries; returns the stored photo path to delete, if any.
std::optional<std::string> delete_incidencia(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
