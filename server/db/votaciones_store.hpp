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
// One poll of the community, as the list shows it to `usuario_id`.
std::optional<Votacion> find_votacion(Db& db, int64_t comunidad_id, int64_t id, int64_t usuario_id);
// Whether the poll is the community's.
bool votacion_exists(Db& db, int64_t comunidad_id, int64_t id);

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

// What an edit changes; an absent field keeps what the poll has.
struct CambiosVotacion {
  std::optional<std::string> titulo;
  std::optional<std::optional<std::string>> descripcion;  // set to nullopt inside: cleared
  std::optional<std::optional<std::string>> fecha_fin;
  std::optional<std::string> estado;
  std::optional<std::string> imagen;                      // a new photo replaces the old one
  std::optional<std::vector<std::string>> opciones;       // only while nobody has voted
};

enum class EdicionResultado { actualizada, no_existe, opciones_con_votos };

struct Edicion {
  EdicionResultado resultado = EdicionResultado::no_existe;
  std::optional<std::string> imagen_anterior;  // the replaced photo, to delete once committed
};

// Applies the changes in one transaction; the feed entry follows the state.
Edicion update_votacion(Db& db, int64_t comunidad_id, int64_t id, const CambiosVotacion& cambios);

struct Borrado {
  bool existia = false;
  std::optional<std::string> imagen;  // to delete once the record is gone
};

// Removes the poll with its options, votes, comments and activity entries.
Borrado delete_votacion(Db& db, int64_t comunidad_id, int64_t id);

enum class VotoResultado { registrado, ya_votado, opcion_inexistente, no_existe, cerrada };

// One vote per user and poll, only while the poll is open; the vote shows in the
// voter's own timeline only, and never says which option was chosen.
VotoResultado record_vote(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t usuario_id,
                          const std::string& opcion, const std::optional<std::string>& fecha = std::nullopt);

// ---- Comments: anonymous; the author is not even stored. ----

struct Comentario {
  int64_t id = 0;
  std::string contenido;
  std::string fecha_creacion;
};

// The poll's comments, newest first; nullopt when the poll is not the community's.
std::optional<std::vector<Comentario>> list_comentarios(Db& db, int64_t comunidad_id, int64_t votacion_id);

enum class ComentarioResultado { creado, no_existe, cerrada };

struct NuevoComentario {
  ComentarioResultado resultado = ComentarioResultado::no_existe;
  Comentario comentario;
};

// Adds a comment to an open poll of the community.
// `fecha` (ISO 8601) is now when absent.
NuevoComentario add_comentario(Db& db, int64_t comunidad_id, int64_t votacion_id, const std::string& contenido,
                               const std::optional<std::string>& fecha = std::nullopt);

// False when the comment is not one of that poll of the community.
bool delete_comentario(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t comentario_id);

}  // namespace tavelo
