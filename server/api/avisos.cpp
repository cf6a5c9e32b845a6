// The notice board: every user of the community reads it; the board and the
// operator publish; only the board edits, pins and deletes (the operator gets no
// per-notice controls in the page, and the same holds here).
#include "api/campos.hpp"
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/avisos_store.hpp"
#include "db/cuentas_store.hpp"
#include "http/lista_guardada.hpp"

namespace tavelo {

namespace {

// Serves the notice board of the caller's community over four routes and seeds its demo notices.
// Every route works inside caller.comunidad_id: lookups, lists, updates and deletes all pass it,
// so an id from another community reads as missing. aviso_json gives one shape to the list and to
// the reply of each write. Create and update read the stored row back through find_aviso before
// answering. checked_tipo and existing are shared steps of the write routes, and existing runs
// before update or delete so that a missing notice stops the request with not found.
json aviso_json(const Aviso& a) {
  return {{"id", a.id},
          {"titulo", a.titulo},
          {"contenido", a.contenido},
          {"tipo", a.tipo},
          {"es_destacado", a.es_destacado},
          {"fecha_creacion", a.fecha_creacion},
          {"autor", nullable(a.autor)}};
}

// Reads "tipo" (at most 20 characters), or takes `fallback` when it is absent. The fallback goes
// through the same check: creation passes "general" and an edit passes the stored type.
std::string checked_tipo(const json& body, const std::string& fallback) {
  std::string tipo = text_field(body, "tipo", 20, fallback);
  if (!is_aviso_tipo(tipo)) bad_request("Categoría de aviso no válida: debe ser general, urgente o evento");
  return tipo;
}

Aviso existing(Db& db, const httplib::Request& req, const Caller& caller) {
  auto a = find_aviso(db, caller.comunidad_id, path_id(req));
  if (!a) not_found("El aviso no existe");
  return *a;
}

void register_avisos_routes(Api& api) {
  Db& db = api.db();

  api.get("/avisos", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    // The kept list is tied to two versions, this community's notices and all accounts, so a
    // change in either gives a new VersionLista. The lambda builds the JSON list of this
    // community's notices.
    const VersionLista version{avisos_version(db, caller.comunidad_id), all_accounts_version(db)};
    send_kept_list(req, res, {"avisos", caller.comunidad_id}, version,
                   [&] { return json_list(list_avisos(db, caller.comunidad_id), aviso_json); });
  }, Work::kept);

  api.post("/avisos", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    json body = json_body(req);
    NuevoAviso n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.titulo = required_text(body, "titulo", "El título del aviso es obligatorio", kMaxTituloRegistro);
    n.contenido = required_text(body, "contenido", "El contenido del aviso es obligatorio", kMaxTextoRegistro);
    n.tipo = checked_tipo(body, "general");
    n.es_destacado = bool_field(body, "es_destacado", false);
    int64_t id = create_aviso(db, n);
    // The new row is read back instead of echoing the request, so the reply carries the stored id,
    // creation date and author in the list's shape. 201 marks the creation.
    send_json(res, aviso_json(*find_aviso(db, caller.comunidad_id, id)), 201);
  });

  // The pin switch sends the whole record back: only the four editable keys are
  // read, and a key left out keeps its value. Author and dates never change here.
  api.put(R"(/avisos/(\d+))", Roles::junta, [&db](auto& req, auto& res, const Caller& caller) {
    Aviso a = existing(db, req, caller);
    json body = json_body(req);
    CambiosAviso c;
    c.titulo = body.contains("titulo")
                   ? required_text(body, "titulo", "El título del aviso es obligatorio", kMaxTituloRegistro)
                   : a.titulo;
    c.contenido = body.contains("contenido") ? required_text(body, "contenido", "El contenido del aviso es obligatorio",
                                                             kMaxTextoRegistro)
                                             : a.contenido;
    // A missing "tipo" keeps the stored one, but a sent one must still be a valid category.
    c.tipo = checked_tipo(body, a.tipo);
    c.es_destacado = bool_field(body, "es_destacado", a.es_destacado);
    update_aviso(db, caller.comunidad_id, a.id, c);
    send_json(res, aviso_json(*find_aviso(db, caller.comunidad_id, a.id)));
  });

  api.del(R"(/avisos/(\d+))", Roles::junta, [&db](auto& req, auto& res, const Caller& caller) {
    Aviso a = existing(db, req, caller);
    delete_aviso(db, caller.comunidad_id, a.id);
    send_message(res, "Aviso eliminado");
  });
}

// Ages are in seconds (kDay is 86400) and are passed negated to iso_in. The first notice gets
// iso_in(-345600), which is four days' worth of seconds.
void seed_avisos_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  struct Demo {
    int64_t comunidad;
    const char *email, *titulo, *contenido, *tipo;
    bool destacado;
    long long age;
  };
  const Demo avisos[] = {
      {demo.comunidad1, "admin@demo.test", "Junta General Ordinaria",
       "Se convoca a todos los propietarios a la Junta General Ordinaria el próximo día 28 a las 19:00 en el "
       "local social.\nOrden del día: cuentas del ejercicio y renovación de cargos.",
       "evento", true, 4 * kDay},
      {demo.comunidad1, "admin@demo.test", "Corte de agua el jueves",
       "Por una reparación en la acometida no habrá agua el jueves de 10:00 a 13:00.", "urgente", true, kDay},
      {demo.comunidad1, "presidente@demo.test", "Limpieza de la piscina",
       "La piscina permanecerá cerrada el lunes por tareas de limpieza y mantenimiento.", "general", false, 2 * kDay},
      {demo.comunidad1, "admin@demo.test", "Revisión de contadores de agua",
       "Un técnico pasará por las viviendas el miércoles entre las 9:00 y las 14:00.", "general", false, 9 * kDay},
      {demo.comunidad2, "admin2@demo.test", "Cambio de horario del conserje",
       "A partir del lunes el conserje atenderá de 8:00 a 15:00.", "general", false, kDay},
  };
  for (const auto& d : avisos) {
    NuevoAviso n;
    n.comunidad_id = d.comunidad;
    // demo.usuario finds the account by e-mail, so the cuentas seed, which creates these
    // addresses, must already have run.
    n.usuario_id = demo.usuario(d.email);
    n.titulo = d.titulo;
    n.contenido = d.contenido;
    n.tipo = d.tipo;
    n.es_destacado = d.destacado;
    n.fecha = iso_in(-d.age);
    create_aviso(demo.db, n);
  }
}

const Family family{"avisos", register_avisos_routes, seed_avisos_demo};

}  // namespace

}  // namespace tavelo
