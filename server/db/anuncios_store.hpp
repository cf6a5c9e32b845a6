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
std::vector<Anuncio> list_anuncios(Db& db, int64_t comunidad_id, const std::optional<std::string>& categoria);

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

}  // namespace tavelo
