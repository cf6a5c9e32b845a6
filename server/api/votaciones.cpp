// Opinion polls: the list every user of the community reads (the wall takes its
// first open poll), with the counts and whether the caller has voted; the board
// creates, edits and deletes polls; everyone votes once and comments anonymously.
#include <algorithm>

#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/votaciones_store.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr size_t kMaxTitulo = 200;
constexpr size_t kMaxDescripcion = 3000;
constexpr size_t kMaxOpcion = 200;
constexpr size_t kMaxOpciones = 20;
// Counted as the page's field counts (UTF-16 code units), so both refuse the same text.
constexpr size_t kMaxComentario = 280;

// The editor fills its date field with the text before "T": a date-time would
// shift the day for anyone east or west of UTC, so only the calendar date goes out.
std::optional<std::string> fecha_fin_plain(const std::optional<std::string>& f) {
  if (f && f->size() > 10 && (*f)[10] == 'T') return f->substr(0, 10);
  return f;
}

// Ordered: the page shows the options in the reply's key order.
ordered_json votacion_json(const Votacion& v) {
  ordered_json opciones = ordered_json::object();
  for (const auto& [texto, votos] : v.opciones) opciones[texto] = votos;
  return {{"id", v.id},
          {"titulo", v.titulo},
          {"descripcion", nullable(v.descripcion)},
          {"estado", v.estado},
          {"opciones", opciones},
          {"fecha_fin", nullable(fecha_fin_plain(v.fecha_fin))},
          {"ya_votado", v.ya_votado},
          {"imagen_url", nullable(v.imagen)},
          {"fecha_creacion", v.fecha_creacion},
          {"usuario_id", nullable(v.usuario_id)}};
}

void send_votacion(Db& db, httplib::Response& res, const Caller& caller, int64_t id, int status) {
  auto v = find_votacion(db, caller.comunidad_id, id, caller.usuario_id);
  if (!v) not_found("El sondeo no existe");
  res.status = status;
  res.set_content(votacion_json(*v).dump(-1, ' ', false, ordered_json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

// The options as the editor sends them: a JSON array of texts. Each is trimmed and
// blank ones dropped (as the page does); what is left must be at least two, all distinct.
std::vector<std::string> parse_opciones(const std::string& texto) {
  json lista = json::parse(texto, nullptr, false);
  if (lista.is_discarded() || !lista.is_array()) bad_request("Las opciones deben ser una lista de textos");
  std::vector<std::string> out;
  for (const auto& item : lista) {
    if (!item.is_string()) bad_request("Las opciones deben ser una lista de textos");
    std::string opcion = trim(item.get<std::string>());
    if (opcion.empty()) continue;
    if (utf8_length(opcion) > kMaxOpcion)
      bad_request("Cada opción puede tener como máximo " + std::to_string(kMaxOpcion) + " caracteres");
    if (std::find(out.begin(), out.end(), opcion) != out.end())
      bad_request("Las opciones no pueden repetirse: \"" + opcion + "\" aparece dos veces");
    out.push_back(std::move(opcion));
  }
  if (out.size() < 2) bad_request("El sondeo necesita al menos dos opciones distintas");
  if (out.size() > kMaxOpciones)
    bad_request("Un sondeo puede tener como máximo " + std::to_string(kMaxOpciones) + " opciones");
  return out;
}

// "" clears the date; anything else must be a real yyyy-mm-dd date.
std::optional<std::string> parse_fecha_fin(const std::string& texto) {
  std::string f = trim(texto);
  if (f.empty()) return std::nullopt;
  if (!is_iso_date(f)) bad_request("La fecha límite debe ser una fecha válida (aaaa-mm-dd)");
  return f;
}

std::string parse_estado(const std::string& texto) {
  if (texto != "activa" && texto != "finalizada") bad_request("Estado no válido: debe ser activa o finalizada");
  return texto;
}

std::string parse_titulo(const httplib::Request& req) {
  std::string titulo = multipart_text(req, "titulo", kMaxTitulo);
  if (trim(titulo).empty()) bad_request("El título del sondeo es obligatorio");
  return titulo;
}

std::optional<std::string> parse_descripcion(const httplib::Request& req) {
  std::string d = multipart_text(req, "descripcion", kMaxDescripcion);
  if (trim(d).empty()) return std::nullopt;
  return d;
}

void require_multipart(const httplib::Request& req) {
  if (!req.is_multipart_form_data()) bad_request("El sondeo debe enviarse como formulario (multipart/form-data)");
}

bool has_part(const httplib::Request& req, const char* name) { return multipart_part(req, name) != nullptr; }

// A file input left empty may still send an empty part: that is no photo.
std::optional<std::string> store_optional_image(const ServerSettings& settings, const httplib::Request& req) {
  if (auto part = multipart_part(req, "imagen"); part && !part->content.empty()) return store_image(settings, *part);
  return std::nullopt;
}

std::string parse_comentario(const json& body) {
  std::string contenido = trim(text_field(body, "contenido", 4 * kMaxComentario));
  if (contenido.empty()) bad_request("Escribe un comentario antes de enviarlo");
  if (utf16_length(contenido) > kMaxComentario)
    bad_request("El comentario no puede superar los " + std::to_string(kMaxComentario) + " caracteres");
  return contenido;
}

// The reply never says who wrote a comment: there is nobody to say.
json comentario_json(const Comentario& c) {
  return {{"id", c.id}, {"contenido", c.contenido}, {"fecha_creacion", c.fecha_creacion}};
}

void register_votaciones_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();

  api.get("/votaciones", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, list_votaciones(db, caller.comunidad_id, caller.usuario_id), votacion_json);
  });

  api.post("/votaciones", Roles::junta_y_operador, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    require_multipart(req);
    NuevaVotacion n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.titulo = parse_titulo(req);
    n.descripcion = parse_descripcion(req);
    n.fecha_fin = parse_fecha_fin(multipart_text(req, "fecha_fin", 40));
    n.opciones = parse_opciones(multipart_text(req, "opciones", kMaxOpciones * (kMaxOpcion + 8) * 4));
    // The photo is stored last: every refusal above leaves nothing on disk.
    n.imagen = store_optional_image(settings, req);
    int64_t id = 0;
    try {
      id = create_votacion(db, n);
    } catch (...) {
      if (n.imagen) remove_upload(settings, *n.imagen);
      throw;
    }
    send_votacion(db, res, caller, id, 201);
  }, kImageForm);

  // Only the fields sent change: the editor never sends the options, and a poll
  // keeps its photo unless a new one comes.
  api.put(R"(/votaciones/(\d+))", Roles::junta, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    const int64_t id = path_id(req);
    if (!votacion_exists(db, caller.comunidad_id, id)) not_found("El sondeo no existe");
    require_multipart(req);
    CambiosVotacion c;
    if (has_part(req, "titulo")) c.titulo = parse_titulo(req);
    if (has_part(req, "descripcion")) c.descripcion = parse_descripcion(req);
    if (has_part(req, "fecha_fin")) c.fecha_fin = parse_fecha_fin(multipart_text(req, "fecha_fin", 40));
    if (has_part(req, "estado")) c.estado = parse_estado(multipart_text(req, "estado", 40));
    if (has_part(req, "opciones"))
      c.opciones = parse_opciones(multipart_text(req, "opciones", kMaxOpciones * (kMaxOpcion + 8) * 4));
    c.imagen = store_optional_image(settings, req);
    Edicion e;
    try {
      e = update_votacion(db, caller.comunidad_id, id, c);
    } catch (...) {
      if (c.imagen) remove_upload(settings, *c.imagen);
      throw;
    }
    if (e.resultado != EdicionResultado::actualizada && c.imagen) remove_upload(settings, *c.imagen);
    if (e.resultado == EdicionResultado::no_existe) not_found("El sondeo no existe");
    if (e.resultado == EdicionResultado::opciones_con_votos)
      conflict("No se pueden cambiar las opciones de un sondeo que ya tiene votos");
    if (e.imagen_anterior) remove_upload(settings, *e.imagen_anterior);
    send_votacion(db, res, caller, id, 200);
  }, kImageForm);

  api.del(R"(/votaciones/(\d+))", Roles::junta, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Borrado b = delete_votacion(db, caller.comunidad_id, path_id(req));
    if (!b.existia) not_found("El sondeo no existe");
    // The photo goes only once the record is gone, so a failed delete keeps both.
    if (b.imagen) remove_upload(settings, *b.imagen);
    send_message(res, "Sondeo eliminado");
  });

  api.post(R"(/votaciones/(\d+)/votar)", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    const int64_t id = path_id(req);
    std::string opcion = text_field(json_body(req), "opcion", kMaxOpcion * 4);
    if (opcion.empty()) bad_request("Elige una de las opciones del sondeo");
    switch (record_vote(db, caller.comunidad_id, id, caller.usuario_id, opcion)) {
      case VotoResultado::registrado: return send_message(res, "Voto registrado", 201);
      case VotoResultado::ya_votado: conflict("Ya has votado en este sondeo");
      case VotoResultado::cerrada: conflict("Este sondeo ha finalizado y ya no admite votos");
      case VotoResultado::opcion_inexistente: bad_request("La opción elegida no pertenece a este sondeo");
      case VotoResultado::no_existe: not_found("El sondeo no existe");
    }
  });

  api.get(R"(/votaciones/(\d+)/comentarios)", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    auto lista = list_comentarios(db, caller.comunidad_id, path_id(req));
    if (!lista) not_found("El sondeo no existe");
    send_json_list(res, *lista, comentario_json);
  });

  api.post(R"(/votaciones/(\d+)/comentarios)", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    const int64_t id = path_id(req);
    std::string contenido = parse_comentario(json_body(req));
    NuevoComentario n = add_comentario(db, caller.comunidad_id, id, contenido);
    if (n.resultado == ComentarioResultado::no_existe) not_found("El sondeo no existe");
    if (n.resultado == ComentarioResultado::cerrada)
      conflict("El sondeo ha finalizado. No se admiten nuevos comentarios.");
    send_json(res, comentario_json(n.comentario), 201);
  });

  api.del(R"(/votaciones/(\d+)/comentarios/(\d+))", Roles::junta, [&db](auto& req, auto& res, const Caller& caller) {
    if (!delete_comentario(db, caller.comunidad_id, path_id(req, 1), path_id(req, 2)))
      not_found("El comentario no existe");
    send_message(res, "Comentario eliminado");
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
  // Opened, voted and commented on, then closed: as a real poll goes.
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

  const int64_t vecino1 = demo.usuario("vecino1@demo.test"), vecino2 = demo.usuario("vecino2@demo.test");
  record_vote(demo.db, demo.comunidad1, piscina_id, vecino1, "De 11:00 a 22:00", iso_in(-38 * kDay));
  record_vote(demo.db, demo.comunidad1, piscina_id, vecino2, "De 11:00 a 22:00", iso_in(-35 * kDay));
  record_vote(demo.db, demo.comunidad1, piscina_id, presidente, "De 10:00 a 21:00", iso_in(-33 * kDay));
  record_vote(demo.db, demo.comunidad1, plantas_id, vecino2, "Sí, lo prefiero", iso_in(-20 * 3600));
  record_vote(demo.db, demo.comunidad1, plantas_id, presidente, "Sí, lo prefiero", iso_in(-6 * 3600));

  add_comentario(demo.db, demo.comunidad1, piscina_id, "Por la tarde hace menos calor: mejor hasta las 22:00.",
                 iso_in(-36 * kDay));
  add_comentario(demo.db, demo.comunidad1, plantas_id, "Las de interior aguantan mejor la poca luz del portal.",
                 iso_in(-18 * 3600));
  add_comentario(demo.db, demo.comunidad1, plantas_id, "¿Alguien sabe cuánto costaría el mantenimiento?",
                 iso_in(-3 * 3600));
  CambiosVotacion cierre;
  cierre.estado = "finalizada";
  update_votacion(demo.db, demo.comunidad1, piscina_id, cierre);
}

const Family family{"votaciones", register_votaciones_routes, seed_votaciones_demo};

}  // namespace

}  // namespace tavelo
