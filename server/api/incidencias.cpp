// Incident reports: every user of the community lists and reports them; the
// reporter or the board changes their state or deletes them.
#include <cstring>
#include <utility>

#include "api/campos.hpp"
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/incidencias_store.hpp"
#include "http/lista_guardada.hpp"
#include "http/uploads.hpp"

namespace tavelo {

namespace {

constexpr size_t kMaxTitulo = kMaxTituloRegistro;
constexpr size_t kMaxDescripcion = kMaxTextoRegistro;

// i.foto is handed to absolute_url here; an incident without a photo gets a JSON null.
json incidencia_json(const ServerSettings& settings, const Incidencia& i) {
  return {{"id", i.id},
          {"titulo", i.titulo},
          {"descripcion", i.descripcion},
          {"estado", i.estado},
          // The page uses the address unchanged, so it carries this server's origin.
          {"foto_url", i.foto ? json(absolute_url(settings, *i.foto)) : json()},
          {"autor", nullable(i.autor)},
          {"puerta", nullable(i.puerta)},
          {"fecha_creacion", i.fecha_creacion},
          {"usuario_id", nullable(i.usuario_id)}};
}

// The reporter and the board manage an incident; the operator only his own reports.
void ensure_may_manage(const Caller& caller, const Incidencia& i) {
  if (caller.is_board() || i.usuario_id == caller.usuario_id) return;
  forbidden("Solo quien la reportó o la junta pueden gestionar esta incidencia");
}

Incidencia existing(Db& db, const httplib::Request& req, const Caller& caller) {
  // The lookup takes the caller's community and the id from the path; an empty result ends the
  // request with 404.
  auto i = find_incidencia(db, caller.comunidad_id, path_id(req));
  if (!i) not_found("La incidencia no existe");
  return *i;
}

void register_incidencias_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();

  // Every resident opening the wall or the incidents view reads the same list.
  api.get("/incidencias", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    // The incidents' count and the accounts' count go with the key, the second because each entry
    // shows autor and puerta; the list is built only inside the lambda, when send_kept_list calls
    // it.
    const auto v = incidencias_version(db, caller.comunidad_id);
    send_kept_list(req, res, {"incidencias", caller.comunidad_id}, {v.incidencias, v.cuentas}, [&] {
      return json_list(list_incidencias(db, caller.comunidad_id),
                       [&settings](const Incidencia& i) { return incidencia_json(settings, i); });
    });
  }, Work::kept);

  api.post("/incidencias", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    NuevaIncidencia n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    // Title and description are required parts of the multipart form, each capped at its limit.
    n.titulo = required_multipart_text(req, "titulo", kMaxTitulo, "El título de la incidencia es obligatorio");
    n.descripcion =
        required_multipart_text(req, "descripcion", kMaxDescripcion, "La descripción de la incidencia es obligatoria");
    // A file input left empty may still send an empty part: that is no photo.
    if (auto part = multipart_part(req, "imagen"); part && !part->content.empty()) n.foto = store_image(settings, *part);
    // The image is written before the row exists, so if the insert throws, the file is removed and
    // the error rethrown, leaving no upload without its incident.
    int64_t id = 0;
    try {
      id = create_incidencia(db, n);
    } catch (...) {
      if (n.foto) remove_upload(settings, *n.foto);
      throw;
    }
    // The new row is read back rather than built from n, so the reply carries what the store
    // filled in, such as fecha_creacion.
    send_json(res, incidencia_json(settings, *find_incidencia(db, caller.comunidad_id, id)), 201);
  }, kImageForm);

  api.put(R"(/incidencias/(\d+))", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Incidencia i = existing(db, req, caller);
    ensure_may_manage(caller, i);
    // Only the state can change through this call; the body's estado is read with a 40-character
    // cap and must be one of the three accepted values.
    std::string estado = text_field(json_body(req), "estado", 40);
    if (!is_incidencia_estado(estado))
      bad_request("Estado no válido: debe ser pendiente, en_proceso o solucionado");
    set_incidencia_estado(db, caller.comunidad_id, i.id, estado);
    // The local copy is patched instead of read again, so the reply shows the new state without a
    // second query.
    i.estado = estado;
    send_json(res, incidencia_json(settings, i));
  });

  // Same checks as the change of state: the incident must exist in the caller's community, and the
  // caller must be the board or the reporter.
  api.del(R"(/incidencias/(\d+))", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Incidencia i = existing(db, req, caller);
    ensure_may_manage(caller, i);
    // The file goes only once its record is gone, so a failed delete keeps both.
    if (auto foto = delete_incidencia(db, caller.comunidad_id, i.id)) remove_upload(settings, *foto);
    send_message(res, "Incidencia eliminada");
  });
}

// ---- Demo data ---------------------------------------------------------------

// CRC-32 and Adler-32, for the demo photo's PNG chunks and zlib stream.
uint32_t crc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    // One bit per round: 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so
    // the constant is XORed in only then, with no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be32(std::string& out, uint32_t v) {
  // Most significant byte first: 258 is written as the bytes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  // The length counts the data only, while the CRC covers the four type bytes and the data; type
  // must hold at least four characters.
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, crc32(body));
}

// A small real PNG (a lamp-yellow circle on a dark wall), so the demo shows a
// photo without shipping a file. The pixels go uncompressed in stored deflate blocks.
std::string demo_photo_png(int w, int h) {
  // Each row is one filter byte and then three bytes per pixel, so 160 by 120 gives 120 × 481 =
  // 57,720 bytes.
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < w; ++x) {
      // The lamp is a disc centred at (w/2, h/3) with radius h/6: for 160 by 120, centre (80, 40)
      // and radius 20, with the edge itself left out.
      int dx = x - w / 2, dy = y - h / 3;
      bool lamp = dx * dx + dy * dy < (h / 6) * (h / 6);
      // The shade rises with y, from 40 on the top row to 99 on the last of 120 rows (60 × 119 /
      // 120 = 59); green and blue add 10 and 25, so every value stays below 256.
      int shade = 40 + 60 * y / h;
      raw += static_cast<char>(lamp ? 250 : shade);
      raw += static_cast<char>(lamp ? 204 : shade + 10);
      raw += static_cast<char>(lamp ? 21 : shade + 25);
    }
  }
  std::string z = "\x78\x01";
  // The checksum runs over the raw row bytes before they are split into blocks, and is appended
  // after the last block.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65,535 bytes, so the 57,720 bytes of the demo image fit in one.
  for (size_t off = 0; off < raw.size(); off += 65535) {
    uint16_t len = static_cast<uint16_t>(std::min<size_t>(65535, raw.size() - off));
    // The header byte is 1 only on the block that reaches the end of raw; after it come the length
    // and its one's complement, each with the low byte first.
    z += static_cast<char>(off + len == raw.size() ? 1 : 0);
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z += raw.substr(off, len);
  }
  put_be32(z, (b << 16) | a);

  std::string ihdr;
  put_be32(ihdr, static_cast<uint32_t>(w));
  put_be32(ihdr, static_cast<uint32_t>(h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", z);
  png_chunk(png, "IEND", "");
  return png;
}

// Seeds five incidents across the two demo communities; only the entry whose photo flag is set
// stores a 160 by 120 PNG as a real upload.
void seed_incidencias_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  struct Demo {
    int64_t comunidad;
    const char *email, *titulo, *descripcion, *estado;
    long long age;
    bool photo;
  };
  const Demo incidents[] = {
      {demo.comunidad1, "presidente@demo.test", "Puerta del portal no cierra bien",
       "El muelle de la puerta principal está flojo y se queda abierta.", "solucionado", 12 * kDay, false},
      {demo.comunidad1, "vecino2@demo.test", "Goteras en el garaje",
       "Caen gotas junto a la plaza 14 cuando llueve.\nHay un charco en la rampa de salida.", "en_proceso", 5 * kDay,
       false},
      {demo.comunidad1, "vecino1@demo.test", "Ascensor con ruido al subir",
       "Se oye un golpe metálico entre la 2ª y la 3ª planta.", "pendiente", 2 * kDay, false},
      {demo.comunidad1, "vecino1@demo.test", "Luz del pasillo 2º planta fundida",
       "La lámpara junto a la puerta B no enciende desde ayer por la noche.", "pendiente", 3 * 3600, true},
      {demo.comunidad2, "admin2@demo.test", "Revisión de extintores pendiente",
       "Los extintores del garaje caducan este mes.", "pendiente", kDay, false},
  };
  for (const auto& d : incidents) {
    NuevaIncidencia n;
    n.comunidad_id = d.comunidad;
    n.usuario_id = demo.usuario(d.email);
    n.titulo = d.titulo;
    n.descripcion = d.descripcion;
    // Unlike the POST route, the seed sets the state and the creation date itself.
    n.estado = d.estado;
    // Ages are in seconds (kDay is one day, 3 * 3600 is three hours) and reach iso_in negated.
    n.fecha = iso_in(-d.age);
    if (d.photo) n.foto = store_upload(demo.settings, demo_photo_png(160, 120), "png");
    create_incidencia(demo.db, n);
  }
}

const Family family{"incidencias", register_incidencias_routes, seed_incidencias_demo};

}  // namespace

}  // namespace tavelo
