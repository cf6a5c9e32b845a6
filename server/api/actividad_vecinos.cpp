// The residents' activity: the user's own timeline, and for the board the
// participation table per period and one resident's timeline.
#include <string>

#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/actividad_vecinos_store.hpp"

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

void register_actividad_vecinos_routes(Api& api) {
  Db& db = api.db();
  api.get("/actividad/mi-actividad", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, activity_of_user(db, caller.comunidad_id, caller.usuario_id), entrada_json);
  });
  api.get("/actividad/admin", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    std::string desde = iso_in(-period_days(req) * 24 * 3600);
    send_json_list(res, participation(db, caller.comunidad_id, desde), participacion_json);
  });
  api.get(R"(/actividad/admin/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    int64_t id = path_id(req);
    ensure_in_community(db, "usuarios", id, caller.comunidad_id, "Vecino no encontrado");
    json list = json::array();
    for (const auto& e : activity_of_user(db, caller.comunidad_id, id)) list.push_back(entrada_json(e));
    send_json(res, {{"actividad", list}});
  });
}

const Family family{"actividad_vecinos", register_actividad_vecinos_routes};

}  // namespace

}  // namespace tavelo
