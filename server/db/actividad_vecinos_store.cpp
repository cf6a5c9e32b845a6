#include "db/actividad_vecinos_store.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// The kinds the timelines know; the log also holds others (notices, polls opened...)
// that are the community's, not a resident's doing.
constexpr const char* kTiposPropios = "('incidencia', 'sondeo', 'reserva', 'consulta', 'anuncio')";

// A table `version_table` (comunidad_id, version) whose row for a community moves with every
// insert, delete or update (of the listed columns, or any) of `table` in that community.
std::string version_triggers(const std::string& table, const std::string& version_table,
                             const std::string& update_of) {
  auto bump = [&](const char* row) {
    return "INSERT INTO " + version_table + " (comunidad_id, version) VALUES (" + row +
           ".comunidad_id, 1) ON CONFLICT(comunidad_id) DO UPDATE SET version = version + 1;";
  };
  return "CREATE TABLE " + version_table +
         " (comunidad_id INTEGER PRIMARY KEY, version INTEGER NOT NULL DEFAULT 0);"
         " CREATE TRIGGER " + version_table + "_ins AFTER INSERT ON " + table + " BEGIN " + bump("NEW") + " END;"
         " CREATE TRIGGER " + version_table + "_del AFTER DELETE ON " + table + " BEGIN " + bump("OLD") + " END;"
         " CREATE TRIGGER " + version_table + "_upd AFTER UPDATE" + (update_of.empty() ? "" : " OF " + update_of) +
         " ON " + table + " BEGIN " + bump("OLD") + " " + bump("NEW") + " END;";
}

// One pass over a user's entries in log order serves both the counts and the newest date.
// The versions let the table's dates and replies be reused until the log changes, or what the
// table shows of the accounts does (a sign-in's last-access stamp leaves it alone).
const SchemaSteps schema("actividad_vecinos",
                         {R"(CREATE INDEX actividad_log_participacion
                               ON actividad_log(comunidad_id, usuario_id, tipo, fecha);)",
                          version_triggers("actividad_log", "actividad_log_version", ""),
                          version_triggers("usuarios", "participacion_cuentas_version",
                                           "comunidad_id, nombre, email, rol, piso, bloque")},
                         2);

// A community's entry dates, per user and kind, in date order: any period's counts are then
// two binary searches per user and kind.
struct FechasComunidad {
  int64_t version = -1;
  std::map<std::pair<int64_t, std::string>, std::vector<std::string>> fechas;
};

std::mutex cache_mutex;
std::unordered_map<int64_t, std::shared_ptr<const FechasComunidad>> cache;

int64_t log_version(Db& db, int64_t comunidad_id) {
  auto s = db.query("SELECT version FROM actividad_log_version WHERE comunidad_id = ?1", comunidad_id);
  return s.step() ? s.int64(0) : 0;
}

std::shared_ptr<const FechasComunidad> fechas_de(Db& db, int64_t comunidad_id) {
  // The version is read before the dates: a change in between leaves dates newer than their
  // version, which only costs one more read on the next call, never a stale table.
  const int64_t version = log_version(db, comunidad_id);
  {
    std::lock_guard<std::mutex> lock(cache_mutex);
    auto it = cache.find(comunidad_id);
    if (it != cache.end() && it->second->version == version) return it->second;
  }
  auto fresh = std::make_shared<FechasComunidad>();
  fresh->version = version;
  auto s = db.query(std::string("SELECT usuario_id, tipo, fecha FROM actividad_log"
                                " WHERE comunidad_id = ?1 AND usuario_id IS NOT NULL AND tipo IN ") +
                        kTiposPropios + " ORDER BY usuario_id, tipo, fecha",
                    comunidad_id);
  while (s.step()) fresh->fechas[{s.int64(0), s.text(1)}].push_back(s.text(2));
  std::lock_guard<std::mutex> lock(cache_mutex);
  auto& slot = cache[comunidad_id];
  if (!slot || slot->version <= version) slot = fresh;
  return fresh;
}

}  // namespace

std::vector<EntradaActividad> activity_of_user(Db& db, int64_t comunidad_id, int64_t usuario_id) {
  std::vector<EntradaActividad> out;
  auto s = db.query(std::string("SELECT id, tipo, titulo, NULLIF(estado, ''), fecha, instalacion FROM actividad_log"
                                " WHERE comunidad_id = ?1 AND usuario_id = ?2 AND tipo IN ") +
                        kTiposPropios + " ORDER BY fecha DESC, id DESC",
                    comunidad_id, usuario_id);
  while (s.step()) {
    EntradaActividad e;
    e.id = s.int64(0);
    e.tipo = s.text(1);
    e.titulo = s.text(2);
    // A vote's entry names the poll, never what was chosen.
    if (e.tipo != "sondeo") e.estado = s.opt_text(3);
    e.fecha = s.text(4);
    e.instalacion = s.opt_text(5);
    out.push_back(std::move(e));
  }
  return out;
}

VersionParticipacion participation_version(Db& db, int64_t comunidad_id) {
  auto s = db.query(
      "SELECT (SELECT version FROM actividad_log_version WHERE comunidad_id = ?1),"
      " (SELECT version FROM participacion_cuentas_version WHERE comunidad_id = ?1)",
      comunidad_id);
  VersionParticipacion v;
  if (s.step()) {
    v.log = s.opt_int64(0).value_or(0);
    v.cuentas = s.opt_int64(1).value_or(0);
  }
  return v;
}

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
  for (const auto& [clave, lista] : fechas->fechas) {
    Cuentas& c = por_usuario[clave.first];
    const int64_t n = lista.end() - std::lower_bound(lista.begin(), lista.end(), desde);
    const std::string& tipo = clave.second;
    if (tipo == "incidencia") c.incidencias = n;
    else if (tipo == "sondeo") c.sondeos = n;
    else if (tipo == "reserva") c.reservas = n;
    else if (tipo == "consulta") c.consultas = n;
    else c.anuncios = n;
    if (!lista.empty() && (!c.ultima || lista.back() > *c.ultima)) c.ultima = lista.back();
  }
  std::vector<ParticipacionVecino> out;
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
