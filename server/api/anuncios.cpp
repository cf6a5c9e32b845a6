// Classified ads: the list every user of the community reads, by category or
// all of them (the wall shows the first, the newest).
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/anuncios_store.hpp"

namespace tavelo {

namespace {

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

void register_anuncios_routes(Api& api) {
  Db& db = api.db();
  api.get("/anuncios", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    std::optional<std::string> categoria;
    if (req.has_param("categoria")) {
      categoria = req.get_param_value("categoria");
      if (!is_anuncio_categoria(*categoria)) bad_request("Categoría de anuncio no válida");
    }
    send_json_list(res, list_anuncios(db, caller.comunidad_id, categoria), anuncio_json);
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
