#include "http/reply.hpp"

#include <climits>
#include <cmath>
#include <regex>

#include "core/text.hpp"
#include "http/memory_budget.hpp"

namespace tavelo {

void bad_request(const std::string& m) { throw ApiError(400, m); }
void unauthorized() { throw ApiError(401, "Sesión no válida. Inicia sesión de nuevo."); }
void not_found(const std::string& m) { throw ApiError(404, m); }
void forbidden(const std::string& m) { throw ApiError(403, m); }
void conflict(const std::string& m) { throw ApiError(409, m); }
void too_large(const std::string& m) { throw ApiError(413, m); }

void send_json(httplib::Response& res, const json& body, int status) {
  res.status = status;
  // Invalid UTF-8 in stored text must not abort the reply.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, int status, const std::string& mensaje) {
  send_json(res, json{{"mensaje", mensaje}}, status);
}

void send_message(httplib::Response& res, const std::string& mensaje, int status) {
  send_json(res, json{{"mensaje", mensaje}}, status);
}

namespace {
// Read off the raw text in one pass that takes no memory: how deep it nests, and about what its
// tree takes from its parse to its teardown (a value's 16 bytes in its container, then again on
// the stack the teardown moves it to, either up to twice over while it grows; a container's own
// block; an object member's tree node and key; a string's own block and text).
struct JsonShape {
  bool too_deep = false;
  size_t parsed_bytes = 0;
};

JsonShape shape_of(std::string_view text, int max_depth) {
  JsonShape shape;
  int depth = 0;
  bool in_string = false, escaped = false;
  size_t values = 1, containers = 0, members = 0, strings = 0;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      ++strings;
    } else if (c == '[' || c == '{') {
      ++containers;
      ++values;
      if (++depth > max_depth) {
        shape.too_deep = true;
        return shape;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',') {
      ++values;
    } else if (c == ':') {
      ++members;
    }
  }
  shape.parsed_bytes = text.size() + values * 48 + containers * 64 + members * 96 + strings * 48;
  return shape;
}
}  // namespace

json parse_json_text(std::string_view text) {
  if (shape_of(text, kMaxJsonDepth).too_deep) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

json json_body(const httplib::Request& req) {
  const JsonShape shape = shape_of(req.body, kMaxJsonDepth);
  if (shape.too_deep) bad_request("El cuerpo de la petición tiene demasiados niveles");
  // A tree that would not fit in the whole budget could only be parsed past it (a 12 MiB body of
  // empty objects takes about 400 MiB): refused like one nested too deep. Millions of values are
  // far beyond any call of the page.
  if (shape.parsed_bytes > kWorkingMemoryBudget) bad_request("El cuerpo de la petición tiene demasiados elementos");
  // Large bodies are parsed within the server's working-memory budget (small ones run on
  // the event loops, which never wait, and cost little), held until the handler that reads
  // the tree has returned and the tree is gone.
  MemoryReservation outside_a_request;
  if (req.body.size() > kLargeBody) outside_a_request = reserve_for_request(shape.parsed_bytes);
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) bad_request("El cuerpo de la petición no es JSON válido");
  if (!body.is_object()) bad_request("El cuerpo de la petición debe ser un objeto JSON");
  return body;
}

namespace {
// Tab and line breaks are text; every other control character (NUL above all) is not.
bool has_control_chars(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return true;
  return false;
}

void check_text(std::string_view s, const std::string& key, size_t max_chars) {
  if (utf8_length(s) > max_chars) bad_request("El campo " + key + " es demasiado largo");
  if (has_control_chars(s)) bad_request("El campo " + key + " contiene caracteres no válidos");
}

std::string checked_text(const json& v, const char* key, size_t max_chars) {
  if (!v.is_string()) bad_request(std::string("El campo ") + key + " debe ser texto");
  const auto& s = v.get_ref<const std::string&>();
  check_text(s, key, max_chars);
  return s;
}

// The field's plain decimal text, or nullopt when it is missing, null or "".
std::optional<double> strict_number(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  const std::string wrong = std::string("El campo ") + key + " debe ser un número";
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) bad_request(wrong);
  std::string s = trim(it->get_ref<const std::string&>());
  if (s.empty()) return std::nullopt;
  static const std::regex decimal(R"(^-?[0-9]{1,15}(\.[0-9]{1,10})?$)");
  if (!std::regex_match(s, decimal)) bad_request(wrong);
  return std::stod(s);
}
}  // namespace

std::optional<double> number_field(const json& body, const char* key, double min, double max) {
  auto v = strict_number(body, key);
  if (v && (!std::isfinite(*v) || *v < min || *v > max))
    bad_request(std::string("El campo ") + key + " está fuera del rango permitido");
  return v;
}

std::optional<std::string> date_field(const json& body, const char* key, const std::string& mensaje) {
  std::string s = trim(text_field(body, key, 40));
  if (s.empty()) return std::nullopt;
  static const std::regex date_time(
      R"(^(\d{4}-\d{2}-\d{2})(T([01]\d|2[0-3]):[0-5]\d(:[0-5]\d(\.\d{1,9})?)?(Z|[+-]([01]\d|2[0-3]):?[0-5]\d)?)?$)");
  std::smatch m;
  if (!std::regex_match(s, m, date_time) || !is_iso_date(m[1].str()))
    bad_request(mensaje.empty() ? std::string("El campo ") + key + " no es una fecha válida" : mensaje);
  return m[1].str();
}

std::string text_field(const json& body, const char* key, size_t max_chars, const std::string& fallback) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  return checked_text(*it, key, max_chars);
}

std::optional<std::string> opt_text_field(const json& body, const char* key, size_t max_chars) {
  auto s = text_field(body, key, max_chars);
  if (trim(s).empty()) return std::nullopt;
  return s;
}

std::string required_text(const json& body, const char* key, const std::string& mensaje, size_t max_chars) {
  auto s = text_field(body, key, max_chars);
  if (trim(s).empty()) bad_request(mensaje);
  return s;
}

bool bool_field(const json& body, const char* key, bool fallback) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) bad_request(std::string("El campo ") + key + " debe ser verdadero o falso");
  return it->get<bool>();
}

int64_t path_id(const httplib::Request& req, size_t index) {
  if (req.matches.size() <= index) not_found();
  std::string s = req.matches[index];
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) not_found();
  return std::stoll(s);
}

const httplib::MultipartFormData* multipart_part(const httplib::Request& req, const std::string& name) {
  if (!req.is_multipart_form_data()) return nullptr;
  auto it = req.files.find(name);
  return it == req.files.end() ? nullptr : &it->second;
}

std::string multipart_text(const httplib::Request& req, const std::string& name, size_t max_chars) {
  auto part = multipart_part(req, name);
  if (!part) return {};
  if (!is_valid_utf8(part->content)) bad_request("El campo " + name + " no es texto válido");
  check_text(part->content, name, max_chars);
  return part->content;
}

}  // namespace tavelo
