// The home wall's feed: what happened lately in the community, as the whole
// community may see it.
#include "api/registry.hpp"
#include "db/activity_log.hpp"

namespace tavelo {

namespace {

// The wall shows six; a few more let it skip entries it cannot draw.
constexpr int kRecentLimit = 20;

json actividad_json(const ActividadReciente& a) {
  return {{"id", a.id},
          {"tipo", a.tipo},
          {"titulo", a.titulo},
          {"estado", nullable(a.estado)},
          {"fecha", a.fecha},
          {"instalacion", nullable(a.instalacion)},
          {"usuario_nombre", nullable(a.usuario_nombre)},
          {"usuario_piso", nullable(a.usuario_piso)}};
}

void register_actividad_routes(Api& api) {
  Db& db = api.db();
  api.get("/actividad/reciente", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, recent_public_activity(db, caller.comunidad_id, kRecentLimit), actividad_json);
  });
}

const Family family{"actividad", register_actividad_routes};

}  // namespace

}  // namespace tavelo
