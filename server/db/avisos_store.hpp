// Official notices of a community: what the board publishes on the notice board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// "general", "urgente" or "evento".
bool is_aviso_tipo(const std::string& tipo);

struct Aviso {
  int64_t id = 0;
  std::optional<int64_t> usuario_id;  // null once the author's account is gone
  std::string titulo;
  std::string contenido;
  std::string tipo;
  bool es_destacado = false;
  std::string fecha_creacion;         // ISO 8601
  std::optional<std::string> autor;   // the author's name as the account is now
};

// The community's notices: pinned first, then newest first within each group.
std::vector<Aviso> list_avisos(Db& db, int64_t comunidad_id);
// Moves with every change to the community's notices (their authors' names move
// all_accounts_version).
int64_t avisos_version(Db& db, int64_t comunidad_id);
std::optional<Aviso> find_aviso(Db& db, int64_t comunidad_id, int64_t id);

struct NuevoAviso {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::string contenido;
  std::string tipo = "general";
  bool es_destacado = false;
  std::optional<std::string> fecha;  // now when absent
};

// Inserts the notice and its entry in the community feed; returns its id.
int64_t create_aviso(Db& db, const NuevoAviso& nuevo);

// What an edit may change; author and dates stay as they are.
struct CambiosAviso {
  std::string titulo;
  std::string contenido;
  std::string tipo;
  bool es_destacado = false;
};
bool update_aviso(Db& db, int64_t comunidad_id, int64_t id, const CambiosAviso& cambios);
// Removes the notice and its feed entry; false when the id is not the community's.
bool delete_aviso(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
