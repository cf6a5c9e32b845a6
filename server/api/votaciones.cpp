// Opinion polls: the list every user of the community reads (the wall takes its
// first open poll), with the counts and whether the caller has voted.
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/votaciones_store.hpp"

namespace tavelo {

namespace {

using ordered_json = nlohmann::ordered_json;

// Ordered: the page shows the options in the reply's key order.
ordered_json votacion_json(const Votacion& v) {
  ordered_json opciones = ordered_json::object();
  for (const auto& [texto, votos] : v.opciones) opciones[texto] = votos;
  return {{"id", v.id},
          {"titulo", v.titulo},
          {"descripcion", nullable(v.descripcion)},
          {"estado", v.estado},
          {"opciones", opciones},
          {"fecha_fin", nullable(v.fecha_fin)},
          {"ya_votado", v.ya_votado},
          {"imagen_url", nullable(v.imagen)},
          {"fecha_creacion", v.fecha_creacion},
          {"usuario_id", nullable(v.usuario_id)}};
}

void register_votaciones_routes(Api& api) {
  Db& db = api.db();
  api.get("/votaciones", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, list_votaciones(db, caller.comunidad_id, caller.usuario_id), votacion_json);
  });
}

void seed_votaciones_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  const int64_t presidente = demo.usuario("presidente@demo.test");

  NuevaVotacion piscina;
  piscina.comunidad_id = demo.comunidad1;
  piscina.usuario_id = presidente;
  piscina.titulo = "Horario de la piscina en verano";
  piscina.descripcion = "¿Abrimos la piscina de 10:00 a 21:00 o de 11:00 a 22:00?";
  piscina.estado = "finalizada";
  piscina.fecha_fin = iso_in(-20 * kDay).substr(0, 10);
  piscina.opciones = {"De 10:00 a 21:00", "De 11:00 a 22:00"};
  piscina.fecha = iso_in(-40 * kDay);
  int64_t piscina_id = create_votacion(demo.db, piscina);

  NuevaVotacion plantas;
  plantas.comunidad_id = demo.comunidad1;
  plantas.usuario_id = presidente;
  plantas.titulo = "Renovación de plantas del portal";
  plantas.descripcion = "Las plantas del portal están muy deterioradas. ¿Las cambiamos por otras de interior?";
  plantas.fecha_fin = iso_in(14 * kDay).substr(0, 10);
  plantas.opciones = {"Sí, lo prefiero", "No, prefiero el actual", "Me es indiferente"};
  plantas.fecha = iso_in(-1 * kDay);
  int64_t plantas_id = create_votacion(demo.db, plantas);

  record_vote(demo.db, demo.comunidad1, piscina_id, demo.usuario("vecino1@demo.test"), "De 11:00 a 22:00");
  record_vote(demo.db, demo.comunidad1, piscina_id, demo.usuario("vecino2@demo.test"), "De 11:00 a 22:00");
  record_vote(demo.db, demo.comunidad1, piscina_id, presidente, "De 10:00 a 21:00");
  record_vote(demo.db, demo.comunidad1, plantas_id, demo.usuario("vecino2@demo.test"), "Sí, lo prefiero");
  record_vote(demo.db, demo.comunidad1, plantas_id, presidente, "Sí, lo prefiero");
}

const Family family{"votaciones", register_votaciones_routes, seed_votaciones_demo};

}  // namespace

}  // namespace tavelo
