#include "http/reply.hpp"

#include "core/text.hpp"

namespace tavelo {

void bad_request(const std::string& m) { throw ApiError(400, m); }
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

json json_body(const httplib::Request& req) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) bad_request("El cuerpo de la petición no es JSON válido");
  if (!body.is_object()) bad_request("El cuerpo de la petición debe ser un objeto JSON");
  return body;
}

namespace {
std::string checked_text(const json& v, const char* key, size_t max_chars) {
  if (!v.is_string()) bad_request(std::string("El campo ") + key + " debe ser texto");
  const auto& s = v.get_ref<const std::string&>();
  if (utf8_length(s) > max_chars) bad_request(std::string("El campo ") + key + " es demasiado largo");
  return s;
}
}  // namespace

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

std::optional<httplib::MultipartFormData> multipart_part(const httplib::Request& req, const std::string& name) {
  if (!req.is_multipart_form_data()) return std::nullopt;
  auto it = req.files.find(name);
  if (it == req.files.end()) return std::nullopt;
  return it->second;
}

std::string multipart_text(const httplib::Request& req, const std::string& name, size_t max_chars) {
  auto part = multipart_part(req, name);
  if (!part) return {};
  if (!is_valid_utf8(part->content)) bad_request("El campo " + name + " no es texto válido");
  if (utf8_length(part->content) > max_chars) bad_request("El campo " + name + " es demasiado largo");
  return part->content;
}

}  // namespace tavelo
