/*
 * Builds the residents' participation table. fechas_de caches a map of every user's own entry
 * dates per community, grouped by user and kind in date order and keyed to the activity log's
 * version. participation counts each list from `desde` and joins the counts onto every account of
 * the community. participation_version pairs the log and accounts versions, so a caller can tell
 * when the table may have changed.
 */
#include "db/actividad_vecinos_store.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/por_version.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// A community's entry dates, per user and kind, in date order: any period's counts are then
// two binary searches per user and kind.
using FechasComunidad = std::map<std::pair<int64_t, std::string>, std::vector<std::string>>;

std::shared_ptr<const FechasComunidad> fechas_de(Db& db, int64_t comunidad_id) {
  static PorVersion<int64_t, FechasComunidad> cache;
  return cache.get(comunidad_id, activity_log_version(db, comunidad_id), [&] {
    FechasComunidad fechas;
    each_own_entry_date(db, comunidad_id, [&](int64_t usuario_id, const std::string& tipo, std::string fecha) {
      // Dates arrive ordered by user, kind and date, so each vector is already sorted, which the
      // lower_bound in participation needs.
      fechas[{usuario_id, tipo}].push_back(std::move(fecha));
    });
    return fechas;
  });
}

}  // namespace

VersionParticipacion participation_version(Db& db, int64_t comunidad_id) {
  return {activity_log_version(db, comunidad_id), accounts_version(db, comunidad_id)};
}

// Three or more entries give activo, one or two give bajo, and none gives inactivo.
std::string activity_level(int64_t total) {
  if (total >= 3) return "activo";
  if (total >= 1) return "bajo";
  return "inactivo";
}

std::vector<ParticipacionVecino> participation(Db& db, int64_t comunidad_id, const std::string& desde) {
  struct Cuentas {
    int64_t incidencias = 0, sondeos = 0, reservas = 0, consultas = 0, anuncios = 0;
    std::optional<std::string> ultima;
  };
  std::unordered_map<int64_t, Cuentas> por_usuario;
  auto fechas = fechas_de(db, comunidad_id);
  for (const auto& [clave, lista] : *fechas) {
    Cuentas& c = por_usuario[clave.first];
    // ISO strings compare in time order, so the count is the entries from the first date not below
    // `desde`. For example, dates 01-05, 02-10 and 03-01 with desde 02-01 give 3 - 1 = 2.
    const int64_t n = lista.end() - std::lower_bound(lista.begin(), lista.end(), desde);
    const std::string& tipo = clave.second;
    if (tipo == "incidencia") c.incidencias = n;
    else if (tipo == "sondeo") c.sondeos = n;
    else if (tipo == "reserva") c.reservas = n;
    else if (tipo == "consulta") c.consultas = n;
    else c.anuncios = n;
    // ultima follows the newest date of any kind and any time, not just the period; back() is a
    // list's newest because the list is sorted.
    if (!lista.empty() && (!c.ultima || lista.back() > *c.ultima)) c.ultima = lista.back();
  }
  std::vector<ParticipacionVecino> out;
  // An account with no entries keeps zero counts and no last activity, so it comes out inactivo.
  for (const Cuenta& cuenta : accounts_of_community(db, comunidad_id)) {
    ParticipacionVecino p;
    p.id = cuenta.id;
    p.nombre = cuenta.nombre;
    p.piso = cuenta.piso;
    p.email = cuenta.email;
    if (auto it = por_usuario.find(cuenta.id); it != por_usuario.end()) {
      const Cuentas& c = it->second;
      p.incidencias = c.incidencias;
      p.sondeos = c.sondeos;
      p.reservas = c.reservas;
      p.consultas = c.consultas;
      p.anuncios = c.anuncios;
      p.ultima_actividad = c.ultima;
    }
    p.nivel_actividad = activity_level(p.incidencias + p.sondeos + p.reservas + p.consultas + p.anuncios);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace tavelo
