// The residents' activity: the user's own timeline, and for the board the
// participation table per period and one resident's timeline.
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/actividad_vecinos_store.hpp"
#include "db/vecinos_store.hpp"

namespace tavelo {

namespace {

json entrada_json(const EntradaActividad& e) {
  return {{"id", e.id},
          {"tipo", e.tipo},
          {"titulo", e.titulo},
          {"estado", nullable(e.estado)},
          {"fecha", e.fecha},
          {"instalacion", nullable(e.instalacion)}};
}

json participacion_json(const ParticipacionVecino& p) {
  return {{"id", p.id},
          {"nombre", p.nombre},
          {"piso", p.piso},
          {"email", p.email},
          {"incidencias", p.incidencias},
          {"sondeos", p.sondeos},
          {"reservas", p.reservas},
          {"consultas", p.consultas},
          {"anuncios", p.anuncios},
          {"ultima_actividad", nullable(p.ultima_actividad)},
          {"nivel_actividad", p.nivel_actividad}};
}

// The page's selector sends 30d, 90d or 1year ("year" is taken as well); the
// default is the selector's first choice.
long long period_days(const httplib::Request& req) {
  if (!req.has_param("period")) return 30;
  const std::string period = req.get_param_value("period");
  if (period == "30d" || period.empty()) return 30;
  if (period == "90d") return 90;
  if (period == "1year" || period == "year") return 365;
  bad_request("Periodo no válido: usa 30d, 90d o 1year");
}

// The board's table is asked for far more often than the community changes: each reply is
// kept until the log or the accounts change, or the minute turns (periods end at a minute's
// start, so an entry leaves a period at most a minute late).
struct TablaGuardada {
  VersionParticipacion version;
  long long minuto = -1;
  std::string body;
};
std::mutex tablas_mutex;
std::map<std::pair<int64_t, long long>, TablaGuardada> tablas;

std::string participation_body(Db& db, int64_t comunidad_id, long long days) {
  const long long ahora = static_cast<long long>(std::time(nullptr));
  const long long minuto = ahora / 60;
  const VersionParticipacion version = participation_version(db, comunidad_id);
  const auto clave = std::make_pair(comunidad_id, days);
  {
    std::lock_guard<std::mutex> lock(tablas_mutex);
    auto it = tablas.find(clave);
    if (it != tablas.end() && it->second.version == version && it->second.minuto == minuto) return it->second.body;
  }
  httplib::Response built;
  send_json_list(built, participation(db, comunidad_id, iso_in(-(days * 24 * 3600 + ahora % 60))), participacion_json);
  std::lock_guard<std::mutex> lock(tablas_mutex);
  tablas[clave] = {version, minuto, built.body};
  return built.body;
}

void register_actividad_vecinos_routes(Api& api) {
  Db& db = api.db();
  api.get("/actividad/mi-actividad", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, activity_of_user(db, caller.comunidad_id, caller.usuario_id), entrada_json);
  });
  api.get("/actividad/admin", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    res.set_content(participation_body(db, caller.comunidad_id, period_days(req)), "application/json; charset=utf-8");
  });
  api.get(R"(/actividad/admin/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    // Residents only: the operator's account sits in a community without belonging to it.
    auto vecino = find_resident(db, caller.comunidad_id, path_id(req));
    if (!vecino) not_found("Vecino no encontrado");
    json list = json::array();
    for (const auto& e : activity_of_user(db, caller.comunidad_id, vecino->id)) list.push_back(entrada_json(e));
    send_json(res, {{"actividad", list}});
  });
}

const Family family{"actividad_vecinos", register_actividad_vecinos_routes};

}  // namespace

}  // namespace tavelo
