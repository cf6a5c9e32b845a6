// The community's document archive: every user lists and downloads; the board
// uploads (the operator too) and deletes. Files live under <data>/documentos with
// names this server makes; they are never served publicly, only through the
// download call, which checks the caller's community.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/cuentas_store.hpp"
#include "db/documentos_store.hpp"
#include "http/file_reply.hpp"
#include "http/lista_guardada.hpp"
#include "http/uploads.hpp"
#include "text/file_name.hpp"

namespace tavelo {

namespace {

// The limit the upload dialog states ("Máximo 10MB").
constexpr size_t kMaxDocumentoBytes = 10u * 1024u * 1024u;
constexpr const char* kDocumentoTooLarge = "El archivo supera el tamaño máximo de 10 MB";
constexpr size_t kMaxTitulo = 200;
constexpr size_t kMaxNombre = 255;

struct TipoArchivo {
  std::string extension;
  std::string mime;
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// What the archive takes, told by the bytes alone: PDF, Word (97-2003 and
// current) and the usual image formats. The client's name and type are ignored.
std::optional<TipoArchivo> sniff_documento(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "%PDF-")) return TipoArchivo{"pdf", "application/pdf"};
  if (auto img = sniff_image(b)) {
    if (*img == "jpg") return TipoArchivo{"jpg", "image/jpeg"};
    if (*img == "png") return TipoArchivo{"png", "image/png"};
    return TipoArchivo{"webp", "image/webp"};
  }
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return TipoArchivo{"gif", "image/gif"};
  // A compound file holding the "WordDocument" stream (its directory names are UTF-16).
  if (starts_with(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv) &&
      contains(b, "W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0"sv))
    return TipoArchivo{"doc", "application/msword"};
  // A zip package whose parts include the Word main document.
  if (starts_with(b, "PK\x03\x04"sv) && contains(b, "[Content_Types].xml") && contains(b, "word/document.xml"))
    return TipoArchivo{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"};
  return std::nullopt;
}

std::string documentos_dir(const ServerSettings& settings) { return settings.data_dir + "/documentos"; }

// Only names this server made ever reach the file system.
bool is_stored_name(const std::string& name) {
  static const std::regex re(R"(^[0-9a-f]{32}\.[a-z]{3,4}$)");
  return std::regex_match(name, re);
}

// Writes the bytes under a new random name (never overwriting) with the uploads'
// own writer, pointed at the archive's folder; returns the bare name.
std::string store_documento_file(const ServerSettings& settings, std::string_view bytes, const std::string& ext) {
  ServerSettings archive = settings;
  archive.uploads_dir = documentos_dir(settings);
  ::mkdir(archive.uploads_dir.c_str(), 0700);
  const std::string path = store_upload(archive, bytes, ext);  // "/uploads/<name>"
  return path.substr(path.rfind('/') + 1);
}

void remove_documento_file(const ServerSettings& settings, const std::string& name) {
  if (is_stored_name(name)) ::unlink((documentos_dir(settings) + "/" + name).c_str());
}

// Browsers write a multipart file name with '"', CR and LF percent-encoded but leave '%'
// itself alone, so a name holding a literal "%22" would read as '"'. The page therefore
// writes '%' as "%25" before the browser's own escaping; one left-to-right pass over
// these four gives back the name the user chose, each escape decoded exactly once.
std::string decode_form_filename(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      std::string hex = to_lower_ascii(raw.substr(i + 1, 2));
      if (hex == "22" || hex == "0d" || hex == "0a" || hex == "25") {
        out += hex == "22" ? '"' : hex == "0d" ? '\r' : hex == "0a" ? '\n' : '%';
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

// A name's extension: after its last dot, 1 to 5 ASCII letters and digits, a letter among them
// ("informe.html", "acta.PDF"; not "Acta 3.5"); empty when it has none.
std::string_view extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return {};
  bool letter = false;
  for (char c : ext) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && !(c >= '0' && c <= '9')) return {};
    letter = letter || alpha;
  }
  return letter ? ext : std::string_view();
}

bool names_type(std::string_view ext, const std::string& type_ext) {
  const std::string e = to_lower_ascii(ext);
  if (type_ext == "jpg") return e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif";
  return e == type_ext;
}

// The name a document is downloaded under, from the one its user chose: the name as people read
// it (visible_file_name: no hidden characters, no leading dots, "documento" when nothing is left or
// only an extension), ending in the extension of the type its bytes are (`type_ext`): a wrong one
// is replaced ("informe.html" → "informe.pdf", "acta.PDF.exe" → "acta.PDF"), a missing one added
// ("passwd" → "passwd.pdf"). The same name gives itself back, so records kept before these rules
// are read through it too.
std::string nombre_para_tipo(std::string_view chosen, const std::string& type_ext) {
  std::string name = visible_file_name(chosen, "documento");
  // Trailing dots and blanks would stand between the name and its extension ("acta.pdf.").
  auto cut_end = [&name] {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name.empty();
  };
  if (type_ext.empty()) return name;
  std::string_view ext = extension_of(name);
  if (!ext.empty() && names_type(ext, type_ext)) return name;
  if (!ext.empty()) {
    name.resize(name.size() - ext.size() - 1);
    if (cut_end()) return "documento." + type_ext;
    if (std::string_view before = extension_of(name); !before.empty() && names_type(before, type_ext)) return name;
  }
  return name + "." + type_ext;
}

// The name the user chose, as the form sent it, checked and put to the type's rules.
std::string original_name(const std::string& raw, const std::string& ext) {
  std::string name = decode_form_filename(raw);
  if (!is_valid_utf8(name) || name.find('\0') != std::string::npos)
    bad_request("El nombre del archivo no es texto válido");
  name = nombre_para_tipo(name, ext);
  // Room for an extension the name was given.
  if (utf8_length(name) > kMaxNombre + 5)
    bad_request("El nombre del archivo es demasiado largo (máximo " + std::to_string(kMaxNombre) + " caracteres)");
  return name;
}

// A stored record's download name: records kept before the name followed the type are put to
// the same rules (the stored file's extension is its type's).
std::string download_name(const Documento& d) {
  const size_t dot = d.nombre_archivo.rfind('.');
  return nombre_para_tipo(d.nombre_original, dot == std::string::npos ? "" : d.nombre_archivo.substr(dot + 1));
}

// RFC 6266: a plain ASCII fallback for old clients, and the exact name as UTF-8 in filename*.
std::string content_disposition(const std::string& name) {
  std::string fallback;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if ((c & 0xC0) != 0x80) fallback += '_';  // one '_' per non-ASCII character
      continue;
    }
    fallback += (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '%') ? '_' : static_cast<char>(c);
  }
  static const std::string attr_chars = "!#$&+-.^_`|~";
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    if (std::isalnum(c) && c < 0x80) {
      encoded += static_cast<char>(c);
    } else if (attr_chars.find(static_cast<char>(c)) != std::string::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

json documento_json(const Documento& d) {
  return {{"id", d.id},
          {"titulo", d.titulo},
          {"categoria", d.categoria},
          {"nombre_archivo", d.nombre_archivo},
          {"nombre_original", download_name(d)},
          {"tipo", d.tipo},
          {"peso_bytes", d.peso_bytes},
          {"fecha_subida", d.fecha_subida},
          {"autor", nullable(d.autor)}};
}

Documento existing(Db& db, const httplib::Request& req, const Caller& caller) {
  auto d = find_documento(db, caller.comunidad_id, path_id(req));
  if (!d) not_found("El documento no existe");
  return *d;
}

void register_documentos_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();

  api.get("/documentos", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    const VersionLista version{documentos_version(db, caller.comunidad_id), all_accounts_version(db)};
    send_kept_list(req, res, {"documentos", caller.comunidad_id}, version,
                   [&] { return json_list(list_documentos(db, caller.comunidad_id), documento_json); });
  }, Work::kept);

  api.get(R"(/documentos/(\d+)/archivo)", Roles::todos, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    Documento d = existing(db, req, caller);
    if (!is_stored_name(d.nombre_archivo) ||
        !send_file(res, documentos_dir(settings) + "/" + d.nombre_archivo, d.tipo))
      not_found("El archivo de este documento ya no está disponible");
    res.set_header("Content-Disposition", content_disposition(download_name(d)));
    res.set_header("Cache-Control", "private, no-store");
  });

  api.post("/documentos", Roles::junta_y_operador, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    if (!req.is_multipart_form_data()) bad_request("El documento debe enviarse como formulario (multipart/form-data)");
    NuevoDocumento n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.titulo = multipart_text(req, "titulo", kMaxTitulo);
    if (trim(n.titulo).empty()) bad_request("El nombre del documento es obligatorio");
    n.categoria = multipart_text(req, "categoria", 40);
    if (!is_documento_categoria(n.categoria))
      bad_request("Categoría no válida: debe ser actas, cuentas, contratos, normativa u otros");
    auto part = multipart_part(req, "archivo");
    if (!part || part->content.empty()) bad_request("Selecciona un archivo");
    if (part->content.size() > kMaxDocumentoBytes) too_large(kDocumentoTooLarge);
    auto tipo = sniff_documento(part->content);
    if (!tipo) bad_request("Formato no permitido: sube un PDF, un documento de Word o una imagen (JPG, PNG, WEBP o GIF)");
    n.nombre_original = original_name(part->filename, tipo->extension);
    n.tipo = tipo->mime;
    n.peso_bytes = static_cast<int64_t>(part->content.size());
    n.nombre_archivo = store_documento_file(settings, part->content, tipo->extension);
    int64_t id = 0;
    try {
      id = create_documento(db, n);
    } catch (...) {
      remove_documento_file(settings, n.nombre_archivo);
      throw;
    }
    send_json(res, documento_json(*find_documento(db, caller.comunidad_id, id)), 201);
  }, body_up_to(kMaxDocumentoBytes + kFormRoom, kDocumentoTooLarge));

  api.del(R"(/documentos/(\d+))", Roles::junta, [&db, &settings](auto& req, auto& res, const Caller& caller) {
    auto archivo = delete_documento(db, caller.comunidad_id, path_id(req));
    if (!archivo) not_found("El documento no existe");
    // The file goes only once its record is gone, so a failed delete keeps both.
    remove_documento_file(settings, *archivo);
    send_message(res, "Documento eliminado");
  });
}

// ---- Demo data ---------------------------------------------------------------

// A one-page PDF with a few lines of text (ASCII only: the base-14 font's encoding).
std::string demo_pdf(const std::vector<std::string>& lines) {
  std::string stream = "BT /F1 16 Tf 72 770 Td 22 TL";
  for (const auto& l : lines) stream += " (" + l + ") '";
  stream += " ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

void seed_documentos_demo(DemoContext& demo) {
  constexpr long long kDay = 86400;
  struct Demo {
    int64_t comunidad;
    const char *email, *titulo, *categoria, *nombre;
    std::vector<std::string> lineas;
    long long age;
  };
  const Demo docs[] = {
      {demo.comunidad1, "admin@demo.test", "Acta Junta Ordinaria 2026", "actas", "Acta junta ordinaria 2026.pdf",
       {"Acta de la Junta Ordinaria 2026", "Comunidad de Propietarios Los Olivos", "Documento de demostracion"},
       30 * kDay},
      {demo.comunidad1, "admin@demo.test", "Presupuesto anual 2026", "cuentas", "Presupuesto 2026.pdf",
       {"Presupuesto anual 2026", "Comunidad de Propietarios Los Olivos", "Documento de demostracion"}, 20 * kDay},
      {demo.comunidad1, "presidente@demo.test", "Póliza del seguro del edificio", "contratos", "Póliza seguro.pdf",
       {"Poliza del seguro del edificio", "Documento de demostracion"}, 6 * kDay},
      {demo.comunidad2, "admin2@demo.test", "Normas de uso del garaje", "normativa", "Normas garaje.pdf",
       {"Normas de uso del garaje", "Residencial Mirador del Puerto"}, 10 * kDay},
  };
  for (const auto& d : docs) {
    const std::string bytes = demo_pdf(d.lineas);
    NuevoDocumento n;
    n.comunidad_id = d.comunidad;
    n.usuario_id = demo.usuario(d.email);
    n.titulo = d.titulo;
    n.categoria = d.categoria;
    n.nombre_original = d.nombre;
    n.tipo = "application/pdf";
    n.peso_bytes = static_cast<int64_t>(bytes.size());
    n.fecha = iso_in(-d.age);
    n.nombre_archivo = store_documento_file(demo.settings, bytes, "pdf");
    create_documento(demo.db, n);
  }
}

const Family family{"documentos", register_documentos_routes, seed_documentos_demo};

}  // namespace

}  // namespace tavelo
