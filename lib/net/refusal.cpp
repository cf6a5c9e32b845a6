#include "net/refusal.hpp"

namespace tavelo {

int status_of(FrontRefusal why) {
  switch (why) {
    case FrontRefusal::bad_request:
    case FrontRefusal::bad_length:
    case FrontRefusal::second_host:
    case FrontRefusal::no_host: return 400;
    case FrontRefusal::target_too_long: return 414;
    case FrontRefusal::too_many_headers:
    case FrontRefusal::head_too_large: return 431;
    case FrontRefusal::chunked: return 411;
    case FrontRefusal::compressed: return 415;
    case FrontRefusal::expectation: return 417;
    case FrontRefusal::body_too_large: return 413;
    case FrontRefusal::too_slow: return 408;
    case FrontRefusal::busy: return 503;
  }
  return 400;
}

std::string refusal_reply(FrontRefusal why, const RefusalContent& content) {
  std::string out = status_line(status_of(why));
  if (!content.content_type.empty()) out += "Content-Type: " + content.content_type + "\r\n";
  bool says_when = false;
  for (const auto& [name, value] : content.headers) {
    out += name + ": " + value + "\r\n";
    says_when = says_when || name == "Retry-After";
  }
  // A busy server passes: the client is told when to come back, whatever the caller says.
  if (why == FrontRefusal::busy && !says_when) out += "Retry-After: " + std::to_string(kBusyRetrySeconds) + "\r\n";
  out += "Content-Length: " + std::to_string(content.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += content.body;
  return out;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
  }
  return "Error";
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
}

}  // namespace tavelo
