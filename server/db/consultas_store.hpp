// Questions residents put to the board, public or private, and the board's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

struct Consulta {
  int64_t id = 0;
  std::optional<int64_t> usuario_id;  // null once the author's account is gone
  std::string titulo;
  std::string mensaje;
  bool es_publica = false;
  std::string estado;                 // "pendiente" or "respondida"
  std::optional<std::string> respuesta;
  std::optional<std::string> fecha_respuesta;
  std::string fecha_creacion;
  // The author as the account is now.
  std::optional<std::string> autor;
  std::optional<std::string> bloque;
  std::string piso;
};

// What one user may read, newest first: the board reads every question; anyone
// else his own and everyone's public ones.
std::vector<Consulta> list_consultas(Db& db, int64_t comunidad_id, int64_t usuario_id, bool todas);
// The question if the same user may read it.
std::optional<Consulta> find_consulta(Db& db, int64_t comunidad_id, int64_t id, int64_t usuario_id, bool todas);

struct NuevaConsulta {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::string mensaje;
  bool es_publica = false;
  std::optional<std::string> fecha;  // now when absent
};

// Inserts the question and its activity entry (a private one stays off the community feed).
int64_t create_consulta(Db& db, const NuevaConsulta& nueva);

// Sets the answer, its date and the state, once: false when it already had one.
bool answer_consulta(Db& db, int64_t comunidad_id, int64_t id, const std::string& respuesta,
                     const std::optional<std::string>& fecha = std::nullopt);
bool delete_consulta(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
