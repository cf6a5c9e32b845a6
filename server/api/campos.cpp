/*
 * Field readers that stop a request with bad_request: a required multipart text and a new
 * password.
 */
#include "api/campos.hpp"

#include "core/text.hpp"
#include "http/reply.hpp"

namespace tavelo {

std::string required_multipart_text(const httplib::Request& req, const char* name, size_t max_chars,
                                    const char* mensaje) {
  std::string value = multipart_text(req, name, max_chars);
  if (trim(value).empty()) bad_request(mensaje);
  return value;
}

std::string new_password_field(const json& body, const char* key) {
  std::string password = text_field(body, key, 1024);
  // Length comes first, so "   " is refused as too short and six blanks as blank.
  if (utf8_length(password) < 6) bad_request("La contraseña debe tener al menos 6 caracteres.");
  if (trim(password).empty()) bad_request("La contraseña no puede estar en blanco.");
  return password;
}

}  // namespace tavelo
