// Questions to the board: everyone asks; a resident reads his own questions and
// everyone's public ones, the board reads all and answers each once. The
// operator is a plain resident here: he asks and reads, but never answers.
#include "api/campos.hpp"
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/consultas_store.hpp"

namespace tavelo {

namespace {

json consulta_json(const Consulta& c) {
  return {{"id", c.id},
          {"titulo", c.titulo},
          {"mensaje", c.mensaje},
          {"autor", nullable(c.autor)},
          {"bloque", nullable(c.bloque)},
          {"piso", c.piso},
          {"es_publica", c.es_publica},
          {"estado", c.estado},
          {"respuesta", nullable(c.respuesta)},
          {"fecha_respuesta", nullable(c.fecha_respuesta)},
          {"fecha_creacion", c.fecha_creacion},
          {"usuario_id", nullable(c.usuario_id)}};
}

// A question the caller may not read is, for him, one that does not exist.
Consulta readable(Db& db, const httplib::Request& req, const Caller& caller) {
  auto c = find_consulta(db, caller.comunidad_id, path_id(req), caller.usuario_id, caller.is_board());
  if (!c) not_found("La consulta no existe");
  return *c;
}

void register_consultas_routes(Api& api) {
  Db& db = api.db();

  api.get("/consultas", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    // The list goes through the same caller and board filter as single reads.
    send_json_list(res, list_consultas(db, caller.comunidad_id, caller.usuario_id, caller.is_board()), consulta_json);
  });

  api.post("/consultas", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    json body = json_body(req);
    NuevaConsulta n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.titulo = required_text(body, "titulo", "El asunto de la consulta es obligatorio", kMaxTituloRegistro);
    n.mensaje = required_text(body, "mensaje", "El mensaje de la consulta es obligatorio", kMaxTextoRegistro);
    n.es_publica = bool_field(body, "es_publica", false);
    int64_t id = create_consulta(db, n);
    // The author reads back his new question with the board flag set, so the reply does not depend
    // on the visibility filter, whether the question is public or not.
    send_json(res, consulta_json(*find_consulta(db, caller.comunidad_id, id, caller.usuario_id, true)), 201);
  });

  api.put(R"(/consultas/(\d+)/responder)", Roles::junta, [&db](auto& req, auto& res, const Caller& caller) {
    Consulta c = readable(db, req, caller);
    // The answer is read and checked before the state, so an empty answer is a 400 even on an
    // answered question.
    std::string respuesta =
        required_text(json_body(req), "respuesta", "La respuesta no puede estar vacía", kMaxTextoRegistro);
    // An answered state seen on the read is a conflict. A false return from answer_consulta gives
    // the same conflict.
    if (c.estado == "respondida" || !answer_consulta(db, caller.comunidad_id, c.id, respuesta))
      conflict("Esta consulta ya tiene respuesta");
    send_json(res, consulta_json(*find_consulta(db, caller.comunidad_id, c.id, caller.usuario_id, true)));
  });

  api.del(R"(/consultas/(\d+))", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    // readable runs first, so a question the caller cannot read is 404, not 403. A public question
    // of another resident is readable, but only the board may delete it.
    Consulta c = readable(db, req, caller);
    if (!caller.is_board() && c.usuario_id != caller.usuario_id)
      forbidden("Solo quien hizo la consulta o la junta pueden eliminarla");
    delete_consulta(db, caller.comunidad_id, c.id);
    send_message(res, "Consulta eliminada");
  });
}

// Every demo question belongs to comunidad1, and authors are found by e-mail among the seeded
// accounts.
void seed_consultas_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  struct Demo {
    const char *email, *titulo, *mensaje;
    bool publica;
    long long age;
    const char* respuesta;  // null: still unanswered
  };
  const Demo consultas[] = {
      {"vecino1@demo.test", "Duda sobre el recibo de mayo",
       "En el recibo de mayo aparece una derrama que no recuerdo haber aprobado. ¿Cuándo se votó?", true, 8 * kDay,
       "Se aprobó en la junta extraordinaria de marzo; el acta está en el archivo de documentos."},
      {"vecino2@demo.test", "Horario de la piscina en verano",
       "¿Se amplía el horario de la piscina a partir de julio?", true, 3 * kDay, nullptr},
      {"vecino1@demo.test", "Ruidos en el piso de arriba",
       "Desde hace semanas hay ruidos de madrugada. Prefiero que no se publique.", false, kDay, nullptr},
  };
  for (const auto& d : consultas) {
    NuevaConsulta n;
    n.comunidad_id = demo.comunidad1;
    n.usuario_id = demo.usuario(d.email);
    n.titulo = d.titulo;
    n.mensaje = d.mensaje;
    n.es_publica = d.publica;
    n.fecha = iso_in(-d.age);
    int64_t id = create_consulta(demo.db, n);
    // The answer is dated one day after the question. Age 8 * kDay gives iso_in(-691200) for the
    // question and iso_in(-604800) for its answer.
    if (d.respuesta) answer_consulta(demo.db, demo.comunidad1, id, d.respuesta, iso_in(-d.age + kDay));
  }
}

const Family family{"consultas", register_consultas_routes, seed_consultas_demo};

}  // namespace

}  // namespace tavelo
