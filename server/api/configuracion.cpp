// Community settings: read by everyone of the community, written whole by the
// board and the operator; the building photo is uploaded on its own.
#include <cmath>
#include <set>

#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/configuracion_store.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

// Checks one entry of instalaciones. A string is kept as a bare name of at most 200 characters. An
// object is rebuilt with only nombre, an optional limite and periodo, and normas, so any other key
// is dropped. A null or missing limite or periodo leaves that key out.
json facility_entry(const json& e) {
  if (e.is_string()) {
    if (utf8_length(e.get<std::string>()) > 200) bad_request("El nombre de una instalación es demasiado largo");
    return e;
  }
  if (!e.is_object()) bad_request("Cada instalación debe ser un nombre o un objeto");
  json out = {{"nombre", required_text(e, "nombre", "Cada instalación necesita un nombre", 200)}};
  if (auto it = e.find("limite"); it != e.end() && !it->is_null()) {
    // limite must be a JSON integer from 0 to 1000, so 2.5 or "3" is refused.
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 1000)
      bad_request("El límite de una instalación debe ser un número entero");
    out["limite"] = it->get<int64_t>();
  }
  if (auto it = e.find("periodo"); it != e.end() && !it->is_null()) {
    static const std::set<std::string> periods = {"dia", "semana", "mes"};
    if (!it->is_string() || !periods.count(it->get<std::string>()))
      bad_request("El periodo de una instalación debe ser dia, semana o mes");
    out["periodo"] = *it;
  }
  // normas is always written, even when the entry had none.
  out["normas"] = text_field(e, "normas", 2000);
  return out;
}

// The photo must be one of our uploads or an http(s) address: the page puts it into an image source.
std::optional<std::string> photo_field(const json& prefs) {
  auto photo = opt_text_field(prefs, "foto_inmueble", 2000);
  if (!photo) return std::nullopt;
  // rfind from position 0 only matches at the start, so these are prefix tests.
  bool ours = photo->rfind("/uploads/", 0) == 0;
  bool web = photo->rfind("http://", 0) == 0 || photo->rfind("https://", 0) == 0;
  if (!ours && !web) bad_request("La foto del inmueble no es válida");
  return photo;
}

// Builds the whole preferencias object from the request. A missing or null configuracion gives an
// empty object, and a string is first parsed as JSON text. Only the seven flags below are kept,
// each a boolean or left out. instalaciones is always written, empty when absent, and
// foto_inmueble is always written, null when absent.
json preferences_field(const json& body) {
  auto it = body.find("configuracion");
  if (it == body.end() || it->is_null()) return json::object();
  json prefs = *it;
  if (prefs.is_string()) prefs = parse_json_text(prefs.get<std::string>());
  if (!prefs.is_object()) bad_request("El campo configuracion debe ser un objeto");

  json out = json::object();
  for (const char* flag : {"notificaciones_email", "notificaciones_whatsapp", "push_avisos", "push_incidencias",
                           "push_reservas", "push_sondeos", "push_documentos"}) {
    auto f = prefs.find(flag);
    if (f == prefs.end() || f->is_null()) continue;
    if (!f->is_boolean()) bad_request(std::string("El campo ") + flag + " debe ser verdadero o falso");
    out[flag] = *f;
  }
  json facilities = json::array();
  if (auto f = prefs.find("instalaciones"); f != prefs.end() && !f->is_null()) {
    if (!f->is_array() || f->size() > 200) bad_request("El campo instalaciones debe ser una lista");
    for (const auto& e : *f) facilities.push_back(facility_entry(e));
  }
  out["instalaciones"] = facilities;
  auto photo = photo_field(prefs);
  out["foto_inmueble"] = photo ? json(*photo) : json();
  return out;
}

// Every field is read from the body because the save writes the record whole: a missing
// saldo_cuenta becomes 0, and missing text fields take text_field's default.
Configuracion configuracion_from(const json& body) {
  Configuracion c;
  c.nombre = trim(text_field(body, "nombre", 200));
  c.direccion = trim(text_field(body, "direccion", 300));
  c.cif = trim(text_field(body, "cif", 30));
  c.saldo_cuenta = number_field(body, "saldo_cuenta").value_or(0);
  c.fecha_saldo = date_field(body, "fecha_saldo", "La fecha del saldo no es válida");
  c.es_mancomunidad = bool_field(body, "es_mancomunidad", false);
  c.preferencias = preferences_field(body);
  return c;
}

std::optional<std::string> stored_photo(const Configuracion& c) {
  auto it = c.preferencias.find("foto_inmueble");
  // A null photo, which preferences_field writes when none is sent, counts as no photo.
  if (it == c.preferencias.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Which building photo a save keeps. Only the photo upload puts one of our files into the record:
// a form loaded before the last upload still carries the old path, and a path to any other upload
// is not the caller's to claim, so either keeps the stored photo. Empty means removal.
std::optional<std::string> photo_to_keep(const std::optional<std::string>& stored,
                                         const std::optional<std::string>& sent) {
  if (!sent || sent->empty()) return std::nullopt;
  if (sent->rfind("/uploads/", 0) == 0) return stored;
  return sent;
}

void register_configuracion_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();

  api.get("/configuracion", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json(res, configuracion_json(load_configuracion(db, caller.comunidad_id)));
  });

  api.put("/configuracion", Roles::junta_y_operador, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Configuracion conf = configuracion_from(json_body(req));
    std::optional<std::string> dropped;
    // Reading the stored photo and saving run in one transaction, so the photo compared is the one
    // this save replaces.
    db.transaction([&] {
      auto stored = stored_photo(load_configuracion(db, caller.comunidad_id));
      auto kept = photo_to_keep(stored, stored_photo(conf));
      conf.preferencias["foto_inmueble"] = kept ? json(*kept) : json();
      save_configuracion(db, caller.comunidad_id, conf);
      // dropped is set only when the record's photo changed, and a save that throws never reaches
      // it. The file is removed only after the transaction.
      if (stored != kept) dropped = stored;
    });
    // The file goes once the record no longer names it (remove_upload ignores addresses not ours).
    if (dropped) remove_upload(settings, *dropped);
    send_json(res, {{"mensaje", "Configuración guardada correctamente"}, {"configuracion", configuracion_json(conf)}});
  }, body_up_to(4u * 1024u * 1024u, "La configuración enviada es demasiado grande"));

  api.post("/configuracion/foto", Roles::junta_y_operador, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    auto part = multipart_part(req, "foto");
    if (!part || part->content.empty()) bad_request("No se ha enviado ninguna imagen");
    // The image is stored first and its path put into the record. set_foto_inmueble returns the
    // path it replaced, and that file is then removed.
    std::string path = store_image(settings, *part);
    auto previous = set_foto_inmueble(db, caller.comunidad_id, path);
    if (previous) remove_upload(settings, *previous);
    send_json(res, {{"foto_url", path}, {"mensaje", "Foto del inmueble actualizada"}});
  }, kImageForm);
}

void seed_configuracion_demo(DemoContext& demo) {
  // Seeding loads each community's record and saves it whole. comunidad1's preferencias are
  // replaced outright, with one facility at limite 2 per semana and no photo.
  Configuracion c = load_configuracion(demo.db, demo.comunidad1);
  c.saldo_cuenta = 12345.5;
  c.fecha_saldo = today_iso();
  c.preferencias = {{"notificaciones_email", true},
                    {"notificaciones_whatsapp", true},
                    {"instalaciones", json::array({{{"nombre", "Pista de Pádel"}, {"limite", 2}, {"periodo", "semana"},
                                                    {"normas", "Reservas de una hora."}}})},
                    {"foto_inmueble", nullptr}};
  save_configuracion(demo.db, demo.comunidad1, c);
  Configuracion c2 = load_configuracion(demo.db, demo.comunidad2);
  c2.saldo_cuenta = 4200;
  c2.fecha_saldo = today_iso();
  c2.es_mancomunidad = true;
  save_configuracion(demo.db, demo.comunidad2, c2);
}

const Family family{"configuracion", register_configuracion_routes, seed_configuracion_demo, 20};

}  // namespace

}  // namespace tavelo
