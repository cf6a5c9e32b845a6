// Classified ads of a community: they live 30 days unless their author renews them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

inline constexpr long long kAnuncioVidaSegundos = 30LL * 86400;

// "venta", "busqueda", "servicios", "mascotas" or "otros".
bool is_anuncio_categoria(const std::string& categoria);
// "Spam / Publicidad", "Contenido ofensivo" or "Falso / Estafa", exactly.
bool is_motivo_reporte(const std::string& motivo);

struct Anuncio {
  int64_t id = 0;
  std::optional<int64_t> usuario_id;
  std::string titulo;
  std::string categoria;
  std::string descripcion;
  std::string datos_contacto;
  std::optional<std::string> imagen;  // "/uploads/<name>"
  std::string fecha_creacion;
  std::string fecha_expiracion;
  std::optional<std::string> autor;   // the author's name as the account is now
};

// The community's ads that have not expired, newest first; all categories when none is given.
// The reader's own ads come expired or not, so that he can still renew them.
std::vector<Anuncio> list_anuncios(Db& db, int64_t comunidad_id, const std::optional<std::string>& categoria,
                                   int64_t lector_id);
// The ad if that reader can see it (not expired, or his own).
std::optional<Anuncio> find_anuncio(Db& db, int64_t comunidad_id, int64_t id, int64_t lector_id);

struct NuevoAnuncio {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::string categoria;
  std::string descripcion;
  std::string datos_contacto;
  std::optional<std::string> imagen;
  std::optional<std::string> fecha;  // now when absent
};

// Inserts the ad (expiring 30 days after `fecha`) and its activity entry; returns its id.
int64_t create_anuncio(Db& db, const NuevoAnuncio& nuevo);

// The ad lives 30 more days from now.
void renew_anuncio(Db& db, int64_t comunidad_id, int64_t id);
// Records one report per ad and reporter: false when this user had already reported it.
bool report_anuncio(Db& db, int64_t id, int64_t usuario_id, const std::string& motivo);
// Removes the ad, its reports and its activity entry; returns its stored photo path, if any.
std::optional<std::string> delete_anuncio(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
