// The community settings record: name, address and CIF live on the community;
// balance, its date, the "mancomunidad" flag and the preferences object here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/db.hpp"

namespace tavelo {

struct Configuracion {
  std::string nombre, direccion, cif;
  double saldo_cuenta = 0;
  std::optional<std::string> fecha_saldo;  // yyyy-mm-dd
  bool es_mancomunidad = false;
  nlohmann::json preferencias = nlohmann::json::object();  // `configuracion`, checked by the caller
};

Configuracion load_configuracion(Db& db, int64_t comunidad_id);
// Writes the whole record.
void save_configuracion(Db& db, int64_t comunidad_id, const Configuracion& conf);
// Sets only the preferences' `foto_inmueble`; returns the previous value.
std::optional<std::string> set_foto_inmueble(Db& db, int64_t comunidad_id, const std::string& foto);

nlohmann::json configuracion_json(const Configuracion& conf);

}  // namespace tavelo
