// Opinion polls: the poll, its options in their order, and one vote per user and poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

struct Votacion {
  int64_t id = 0;
  std::optional<int64_t> usuario_id;  // who created it
  std::string titulo;
  std::optional<std::string> descripcion;
  std::string estado;                  // "activa" or "finalizada"
  std::optional<std::string> fecha_fin;
  std::optional<std::string> imagen;   // "/uploads/<name>"
  std::string fecha_creacion;
  std::vector<std::pair<std::string, int64_t>> opciones;  // option text and votes, in creation order
  bool ya_votado = false;              // for the user the list was read for
};

// The community's polls, newest first, with the counts and whether `usuario_id` voted.
std::vector<Votacion> list_votaciones(Db& db, int64_t comunidad_id, int64_t usuario_id);

struct NuevaVotacion {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::optional<std::string> descripcion;
  std::string estado = "activa";
  std::optional<std::string> fecha_fin;
  std::optional<std::string> imagen;
  std::vector<std::string> opciones;   // distinct texts, in their order
  std::optional<std::string> fecha;    // now when absent
};

// Inserts the poll, its options and its entry in the community's feed; returns its id.
int64_t create_votacion(Db& db, const NuevaVotacion& nueva);

enum class VotoResultado { registrado, ya_votado, opcion_inexistente };

// One vote per user and poll; the vote shows in the voter's own timeline only.
VotoResultado record_vote(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t usuario_id,
                          const std::string& opcion);

}  // namespace tavelo
