// Residents directory of the token's community: list, add, edit, renew the
// registration code, revoke, and import a CSV file. Board roles and the operator only.
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "api/registry.hpp"
#include "core/csv.hpp"
#include "core/text.hpp"
#include "db/cuentas_store.hpp"
#include "db/vecinos_store.hpp"
#include "http/lista_guardada.hpp"

namespace tavelo {

namespace {

constexpr size_t kMaxNombre = 200, kMaxEmail = 254, kMaxTelefono = 50, kMaxBloque = 100, kMaxPiso = 100;
// About 40,000 rows of the template: far more than any community, and small enough to read at once.
constexpr size_t kMaxCsvBytes = 4 * 1024 * 1024;
constexpr const char* kCsvTooLarge = "El archivo CSV supera el tamaño máximo de 4 MB";
constexpr size_t kMaxCsvRows = 20000;
// Far wider and longer than the template's seven columns of names and floors, so a spreadsheet's
// notes columns fit; one row read never holds more than these.
constexpr CsvLimits kCsvRowLimits{.max_fields = 100, .max_field_chars = 10000};
// The reply names this many skipped rows at most; the counters cover them all.
constexpr size_t kMaxSkippedListed = 100;

const char* kRequired = "El nombre y el piso son obligatorios";
const char* kNotFound = "Vecino no encontrado";

std::optional<std::string> non_empty(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

void check_length(const std::string& value, size_t max_chars, const char* campo) {
  if (utf8_length(value) > max_chars) bad_request(std::string("El campo ") + campo + " es demasiado largo");
}

// Trims every text, checks what is required, the lengths, the role and the
// e-mail's form. The same rules for the dialog, the inline editor and each CSV row.
DatosVecino cleaned(DatosVecino d, const std::string& current_email = "") {
  d.nombre = trim(d.nombre);
  d.piso = trim(d.piso);
  d.email = trim(d.email);
  d.rol = to_lower_ascii(trim(d.rol));  // spreadsheets often capitalise it
  auto trim_opt = [](std::optional<std::string>& v) {
    if (v) v = non_empty(trim(*v));
  };
  trim_opt(d.nombre_contacto);
  trim_opt(d.telefono);
  trim_opt(d.bloque);
  if (d.nombre.empty() || d.piso.empty()) bad_request(kRequired);
  check_length(d.nombre, kMaxNombre, "nombre");
  check_length(d.piso, kMaxPiso, "piso");
  check_length(d.email, kMaxEmail, "email");
  if (d.nombre_contacto) check_length(*d.nombre_contacto, kMaxNombre, "contacto");
  if (d.telefono) check_length(*d.telefono, kMaxTelefono, "teléfono");
  if (d.bloque) check_length(*d.bloque, kMaxBloque, "bloque");
  if (d.rol.empty()) d.rol = "vecino";
  if (!is_community_role(d.rol)) bad_request("Rol no válido: usa vecino, presidente o admin");
  if (!d.email.empty()) {
    if (!is_well_formed_email(d.email)) bad_request("El email no es válido");
    // The placeholder domain is ours: an address there is only kept where it already is.
    if (is_placeholder_email(d.email) && to_lower_ascii(d.email) != to_lower_ascii(current_email))
      bad_request("Ese email no se puede usar; déjalo vacío para el auto-registro con QR");
  }
  return d;
}

void ensure_email_free(Db& db, const DatosVecino& d, int64_t usuario_id) {
  if (!d.email.empty() && email_taken_by_other(db, d.email, usuario_id))
    conflict("Ese email ya está registrado en otra cuenta");
}

// A directory record. The initial password is shown only while the account waits for its
// holder: once he has signed up it is his secret, even if a password change missed clearing it.
json resident_json(const Cuenta& c) {
  json j = directory_account_json(c);
  if (!c.registro_token) j["password_inicial"] = nullptr;
  return j;
}

json usuario_reply(Db& db, int64_t id, const std::string& mensaje) {
  return {{"mensaje", mensaje}, {"usuario", resident_json(*find_account(db, id))}};
}

// Text of an optional JSON field: absent keeps `keep`, null or "" clears it.
std::optional<std::string> opt_field(const json& body, const char* key, size_t max_chars,
                                     const std::optional<std::string>& keep = std::nullopt) {
  if (!body.contains(key)) return keep;
  return opt_text_field(body, key, max_chars);
}

DatosVecino datos_from_json(const json& body, const Cuenta* current) {
  DatosVecino d;
  d.nombre = text_field(body, "nombre", kMaxNombre);
  d.piso = text_field(body, "piso", kMaxPiso);
  d.email = text_field(body, "email", kMaxEmail);
  d.nombre_contacto = opt_field(body, "nombre_contacto", kMaxNombre);
  // The new-code call sends no phone: the resident's stays.
  d.telefono = opt_field(body, "telefono", kMaxTelefono, current ? current->telefono : std::nullopt);
  d.bloque = opt_field(body, "bloque", kMaxBloque);
  d.rol = text_field(body, "rol", 20, current ? current->rol : "vecino");
  return cleaned(std::move(d), current ? current->email : "");
}

Cuenta existing_resident(Db& db, const httplib::Request& req, const Caller& caller) {
  auto c = find_resident(db, caller.comunidad_id, path_id(req));
  if (!c) not_found(kNotFound);
  return *c;
}

// ---- CSV import --------------------------------------------------------------

struct ImportStats {
  int insertados = 0, duplicados = 0, invalidos = 0, filas = 0;
  json omitidos = json::array();

  void skip(size_t linea, const std::string& motivo) {
    if (omitidos.size() < kMaxSkippedListed) omitidos.push_back({{"linea", linea}, {"motivo", motivo}});
  }
};

// The file's text as the form holds it, read in place (a copy would double what a large file takes).
std::string_view csv_text(const httplib::Request& req) {
  const auto* part = multipart_part(req, "archivo");
  if (!part) bad_request("Adjunta un archivo CSV en el campo archivo");
  if (part->content.size() > kMaxCsvBytes) too_large(kCsvTooLarge);
  std::string_view text = part->content;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos)
    bad_request("El archivo no es un CSV de texto en UTF-8. Guárdalo como «CSV UTF-8» e inténtalo de nuevo.");
  if (trim(text).empty()) bad_request("El archivo CSV está vacío");
  return text;
}

// Hands each row of the file to `each`, header first, one at a time: the file is refused at the
// first row past a limit (too many rows, a row too wide or with a field too long, a quote never
// closed), never read whole into memory first.
void read_csv_rows(std::string_view text, const std::function<void(const CsvRow&)>& each) {
  CsvReader reader(text, guess_csv_separator(text), kCsvRowLimits);
  CsvRow row;
  const auto linea = [&reader] { return std::to_string(reader.trouble_line()); };
  for (size_t rows = 0;;) {
    switch (reader.next(row)) {
      case CsvReader::Result::end: return;
      case CsvReader::Result::unclosed_quote:
        bad_request("El archivo CSV tiene unas comillas sin cerrar (línea " + linea() + ")");
      case CsvReader::Result::too_many_fields:
        too_large("El archivo CSV tiene demasiadas columnas en la línea " + linea() + " (máximo " +
                  std::to_string(kCsvRowLimits.max_fields) + ")");
      case CsvReader::Result::field_too_long:
        too_large("El archivo CSV tiene un campo demasiado largo en la línea " + linea() +
                  " (máximo 10.000 caracteres)");
      case CsvReader::Result::row:
        if (++rows > kMaxCsvRows + 1) too_large("El archivo CSV tiene demasiadas filas (máximo 20.000)");
        each(row);
    }
  }
}

// Column of each known header name (letter case and spaces ignored); -1 when absent.
std::map<std::string, int> csv_columns(const CsvRow& header) {
  std::map<std::string, int> cols;
  for (size_t i = 0; i < header.fields.size(); ++i) cols.emplace(to_lower_ascii(trim(header.fields[i])), int(i));
  if (!cols.count("nombre") || !cols.count("piso"))
    bad_request(
        "La cabecera del CSV debe tener las columnas nombre y piso (y, si quieres, email, bloque, rol, "
        "nombre_contacto y telefono). Descarga la plantilla para ver el formato.");
  return cols;
}

ImportStats import_csv(Db& db, int64_t comunidad_id, std::string_view text) {
  // Read through once before anything is written, outside the write lock: a file past a limit is
  // refused whole, and its header checked, a row at a time.
  std::optional<std::map<std::string, int>> header;
  read_csv_rows(text, [&header](const CsvRow& r) {
    if (!header) header = csv_columns(r);
  });
  if (!header) bad_request("El archivo CSV está vacío");
  const std::map<std::string, int>& cols = *header;
  auto cell = [&cols](const CsvRow& r, const char* name) -> std::string {
    auto it = cols.find(name);
    return it != cols.end() && size_t(it->second) < r.fields.size() ? r.fields[it->second] : std::string();
  };

  ImportStats stats;
  // One transaction: the file is imported whole, or (on a failure of the server) not at all.
  db.transaction([&] {
    bool header_row = true;
    read_csv_rows(text, [&](const CsvRow& r) {
      if (std::exchange(header_row, false)) return;
      ++stats.filas;
      DatosVecino d;
      d.nombre = cell(r, "nombre");
      d.email = cell(r, "email");
      d.piso = cell(r, "piso");
      d.rol = cell(r, "rol");
      d.bloque = cell(r, "bloque");
      d.nombre_contacto = cell(r, "nombre_contacto");
      d.telefono = cell(r, "telefono");
      try {
        d = cleaned(std::move(d));
      } catch (const ApiError& e) {
        ++stats.invalidos;
        stats.skip(r.line, e.what());
        return;
      }
      bool duplicate = d.email.empty() ? same_dwelling_resident_exists(db, comunidad_id, d)
                                       : email_taken_by_other(db, d.email, 0);
      if (duplicate) {
        ++stats.duplicados;
        stats.skip(r.line, d.email.empty() ? "Ya existe un vecino con ese nombre en esa vivienda"
                                           : "Ese email ya está registrado");
        return;
      }
      create_resident(db, comunidad_id, d);
      ++stats.insertados;
    });
  });
  return stats;
}

void register_vecinos_routes(Api& api) {
  Db& db = api.db();

  api.get("/vecinos", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    send_kept_list(req, res, {"vecinos", caller.comunidad_id}, {directory_version(db, caller.comunidad_id)},
                   [&] { return json_list(accounts_of_community(db, caller.comunidad_id), resident_json); });
  }, Work::kept);

  api.post("/vecinos", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    DatosVecino d = datos_from_json(json_body(req), nullptr);
    int64_t id = 0;
    db.transaction([&] {
      ensure_email_free(db, d, 0);
      id = create_resident(db, caller.comunidad_id, d);
    });
    send_json(res, usuario_reply(db, id, "Vecino creado correctamente"), 201);
  });

  api.put(R"(/vecinos/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    Cuenta current = existing_resident(db, req, caller);
    json body = json_body(req);
    bool new_code = bool_field(body, "resetear_qr", false);
    DatosVecino d = datos_from_json(body, &current);
    bool hands_over = new_code || (d.email.empty() && !current.registro_token);
    if (hands_over && current.id == caller.usuario_id)
      conflict("No puedes dejar tu propia cuenta pendiente de registro");
    db.transaction([&] {
      ensure_email_free(db, d, current.id);
      update_resident(db, current, d, new_code);
    });
    send_json(res, usuario_reply(db, current.id, new_code ? "Nuevo código de registro generado" : "Vecino actualizado"));
  });

  api.del(R"(/vecinos/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    Cuenta current = existing_resident(db, req, caller);
    if (current.id == caller.usuario_id) conflict("No puedes revocar tu propio acceso");
    delete_resident(db, current.id);
    send_message(res, "Acceso revocado y vecino eliminado");
  });

  api.post("/vecinos/importar", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    ImportStats s = import_csv(db, caller.comunidad_id, csv_text(req));
    int omitidos = s.duplicados + s.invalidos;
    send_json(res, {{"mensaje", "Importación finalizada: " + std::to_string(s.insertados) + " insertados, " +
                                    std::to_string(omitidos) + " omitidos"},
                    {"estadisticas",
                     {{"insertados", s.insertados},
                      {"duplicados", s.duplicados},
                      {"invalidos", s.invalidos},
                      {"filas", s.filas}}},
                    {"omitidos", s.omitidos}});
  }, body_up_to(kMaxCsvBytes + kFormRoom, kCsvTooLarge));
}

const Family family{"vecinos", register_vecinos_routes};

}  // namespace

}  // namespace tavelo
