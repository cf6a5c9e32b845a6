// Classified ads: the list every user of the community reads, by category or
// all of them (the wall shows the first, the newest). Everyone publishes; the
// author renews and deletes his own, the board deletes any; anyone but the
// author reports an ad, once. The operator is a plain resident here.
#include "api/campos.hpp"
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/anuncios_store.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

constexpr size_t kMaxContacto = 300;

// `imagen_url` stays the path on this server's origin: the page puts its files'
// base address in front of it.
json anuncio_json(const Anuncio& a) {
  return {{"id", a.id},
          {"titulo", a.titulo},
          {"categoria", a.categoria},
          {"descripcion", a.descripcion},
          {"datos_contacto", a.datos_contacto},
          {"imagen_url", nullable(a.imagen)},
          {"autor", nullable(a.autor)},
          {"fecha_creacion", a.fecha_creacion},
          {"fecha_expiracion", a.fecha_expiracion},
          {"usuario_id", nullable(a.usuario_id)}};
}

// Another resident's expired ad is gone for everyone but its author (the board
// included), as the list shows it.
Anuncio visible(Db& db, const httplib::Request& req, const Caller& caller) {
  auto a = find_anuncio(db, caller.comunidad_id, path_id(req), caller.usuario_id);
  if (!a) not_found("El anuncio no existe o ha caducado");
  return *a;
}

void register_anuncios_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();
  api.get("/anuncios", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    std::optional<std::string> categoria;
    if (req.has_param("categoria")) {
      categoria = req.get_param_value("categoria");
      if (!is_anuncio_categoria(*categoria)) bad_request("Categoría de anuncio no válida");
    }
    send_json_list(res, list_anuncios(db, caller.comunidad_id, categoria, caller.usuario_id), anuncio_json);
  });

  api.post("/anuncios", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    NuevoAnuncio n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.titulo = required_multipart_text(req, "titulo", kMaxTituloRegistro, "El título del anuncio es obligatorio");
    n.categoria = multipart_text(req, "categoria", 20);
    if (!is_anuncio_categoria(n.categoria)) bad_request("Categoría de anuncio no válida");
    n.descripcion =
        required_multipart_text(req, "descripcion", kMaxTextoRegistro, "La descripción del anuncio es obligatoria");
    n.datos_contacto =
        required_multipart_text(req, "datos_contacto", kMaxContacto, "Los datos de contacto son obligatorios");
    // A file input left empty may still send an empty part: that is no photo.
    if (auto part = multipart_part(req, "imagen"); part && !part->content.empty())
      n.imagen = store_image(settings, *part);
    int64_t id = 0;
    try {
      id = create_anuncio(db, n);
    } catch (...) {
      if (n.imagen) remove_upload(settings, *n.imagen);
      throw;
    }
    send_json(res, anuncio_json(*find_anuncio(db, caller.comunidad_id, id, caller.usuario_id)), 201);
  }, kImageForm);

  api.post(R"(/anuncios/(\d+)/report)", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    Anuncio a = visible(db, req, caller);
    std::string motivo = text_field(json_body(req), "motivo", 100);
    if (!is_motivo_reporte(motivo)) bad_request("Motivo de reporte no válido");
    if (a.usuario_id == caller.usuario_id) forbidden("No puedes reportar tu propio anuncio");
    if (!report_anuncio(db, a.id, caller.usuario_id, motivo)) conflict("Ya has reportado este anuncio");
    send_message(res, "Reporte enviado al administrador", 201);
  });

  api.patch(R"(/anuncios/(\d+)/renew)", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    Anuncio a = visible(db, req, caller);
    if (a.usuario_id != caller.usuario_id) forbidden("Solo quien publicó el anuncio puede renovarlo");
    renew_anuncio(db, caller.comunidad_id, a.id);
    send_json(res, anuncio_json(*find_anuncio(db, caller.comunidad_id, a.id, caller.usuario_id)));
  });

  api.del(R"(/anuncios/(\d+))", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Anuncio a = visible(db, req, caller);
    if (!caller.is_board() && a.usuario_id != caller.usuario_id)
      forbidden("Solo quien publicó el anuncio o la junta pueden eliminarlo");
    // The file goes only once its record is gone, so a failed delete keeps both.
    if (auto imagen = delete_anuncio(db, caller.comunidad_id, a.id)) remove_upload(settings, *imagen);
    send_message(res, "Anuncio eliminado");
  });
}

void seed_anuncios_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  struct Demo {
    const char *email, *titulo, *categoria, *descripcion, *contacto;
    long long age;
  };
  const Demo ads[] = {
      {"vecino1@demo.test", "Se vende bicicleta estática", "venta",
       "Bicicleta estática plegable, poco uso. 80 € negociables.", "Teléfono 600 555 666", 6 * kDay},
      {"vecino2@demo.test", "Clases de guitarra para niños", "servicios",
       "Doy clases de guitarra los sábados por la mañana en el local social.", "Luis, 3º C", 1 * kDay},
      // Past its 30 days: only its author still sees it, to renew it.
      {"vecino1@demo.test", "Busco plaza de garaje en alquiler", "busqueda",
       "Necesito una plaza de garaje para un coche pequeño, a ser posible en la planta -1.", "600 555 666",
       40 * kDay},
  };
  for (const auto& d : ads) {
    NuevoAnuncio n;
    n.comunidad_id = demo.comunidad1;
    n.usuario_id = demo.usuario(d.email);
    n.titulo = d.titulo;
    n.categoria = d.categoria;
    n.descripcion = d.descripcion;
    n.datos_contacto = d.contacto;
    n.fecha = iso_in(-d.age);
    create_anuncio(demo.db, n);
  }
}

const Family family{"anuncios", register_anuncios_routes, seed_anuncios_demo};

}  // namespace

}  // namespace tavelo
