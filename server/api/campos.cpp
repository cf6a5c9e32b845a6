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

}  // namespace tavelo
