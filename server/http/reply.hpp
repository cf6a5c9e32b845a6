// Replies and request reading shared by every route: JSON replies, refusals as
// {"mensaje": "..."} with their status, JSON bodies, multipart parts and path ids.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavelo {

using json = nlohmann::json;

// A refusal: thrown anywhere inside a route, answered as JSON {"mensaje": ...}.
struct ApiError : std::runtime_error {
  int status;
  ApiError(int status_code, const std::string& mensaje) : std::runtime_error(mensaje), status(status_code) {}
};

// Common refusals, so the same situation always reads the same.
[[noreturn]] void bad_request(const std::string& mensaje);       // 400
[[noreturn]] void unauthorized();                                // 401, no valid session
[[noreturn]] void not_found(const std::string& mensaje = "No encontrado");  // 404
[[noreturn]] void forbidden(const std::string& mensaje = "No tienes permiso para realizar esta acción");  // 403
[[noreturn]] void conflict(const std::string& mensaje);          // 409
[[noreturn]] void too_large(const std::string& mensaje);         // 413

// An optional value as JSON: the value, or null when absent.
template <typename T>
json nullable(const std::optional<T>& v) {
  return v ? json(*v) : json();
}

void send_json(httplib::Response& res, const json& body, int status = 200);
// A JSON array of `items`, each turned into JSON by `to_json`. Written element by
// element into one buffer: long lists never hold their whole tree in memory.
// json_list gives the text; send_json_list sends it.
template <typename Items, typename ToJson>
std::string json_list(const Items& items, ToJson to_json) {
  std::string out;
  out.reserve(64 + items.size() * 384);
  out += '[';
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    auto value = to_json(item);  // json, or ordered_json where key order matters
    out += value.dump(-1, ' ', false, decltype(value)::error_handler_t::replace);
  }
  out += ']';
  return out;
}
template <typename Items, typename ToJson>
void send_json_list(httplib::Response& res, const Items& items, ToJson to_json) {
  res.status = 200;
  res.set_content(json_list(items, std::move(to_json)), "application/json; charset=utf-8");
}
void send_error(httplib::Response& res, int status, const std::string& mensaje);
// {"mensaje": text} with 200.
void send_message(httplib::Response& res, const std::string& mensaje, int status = 200);

// JSON nested deeper than this is refused before it is parsed: each level costs
// memory, and the page never sends more than a few.
inline constexpr int kMaxJsonDepth = 64;

// The body as a JSON object; anything else (or nesting past kMaxJsonDepth) is a 400.
json json_body(const httplib::Request& req);
// JSON held in a text (a field that carries JSON as a string), under the same depth
// limit; a discarded value when it is not JSON.
json parse_json_text(std::string_view text);

// Typed fields of a JSON object (400 with a Spanish message on a wrong type).
// A missing or null text gives `fallback`; texts longer than max_chars are refused,
// and so are control characters other than tab and line breaks.
std::string text_field(const json& body, const char* key, size_t max_chars = 500, const std::string& fallback = "");
// Missing, null or "" give nullopt.
std::optional<std::string> opt_text_field(const json& body, const char* key, size_t max_chars = 500);
std::string required_text(const json& body, const char* key, const std::string& mensaje, size_t max_chars = 500);
bool bool_field(const json& body, const char* key, bool fallback);
// A number sent as a JSON number or as plain decimal text ("12", "-3.50"; never
// "0x10", "1e3", " 12abc" or "inf"), within [min, max]. Missing, null or "" give nullopt.
std::optional<double> number_field(const json& body, const char* key, double min = -1e12, double max = 1e12);
// A calendar date: "yyyy-mm-dd", or a full ISO date-time ("2024-02-03T10:20",
// seconds, fraction and zone optional) whose date is kept. Missing, null or "" give
// nullopt; anything else is refused with `mensaje` (or a message naming the field).
std::optional<std::string> date_field(const json& body, const char* key, const std::string& mensaje = "");

// The integer id of a path match (":id" in the route); not a plain decimal number → 404.
int64_t path_id(const httplib::Request& req, size_t index = 1);

// A multipart part (file or text field), if sent: the request's own, not a copy (a file part may
// be megabytes); null when not sent.
const httplib::MultipartFormData* multipart_part(const httplib::Request& req, const std::string& name);
// The text value of a multipart field ("" when absent).
std::string multipart_text(const httplib::Request& req, const std::string& name, size_t max_chars = 5000);

}  // namespace tavelo
