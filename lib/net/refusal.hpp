// Statuses, and the refusals the front makes itself. The front decides when to
// refuse and with which status; what the reply says (its body, type and extra
// headers) is the program's, given through FrontHandlers::refusal, so the library
// carries no program's wording.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelo {

// Why the front refused a request before any handler saw it.
enum class FrontRefusal {
  bad_request,       // 400: a malformed request line or header
  bad_length,        // 400: a Content-Length that is not one plain number
  second_host,       // 400: more than one Host header
  no_host,           // 400: an HTTP/1.1 request without Host
  target_too_long,   // 414
  too_many_headers,  // 431
  head_too_large,    // 431: the head does not end within max_head_bytes
  chunked,           // 411: any Transfer-Encoding
  compressed,        // 415: a Content-Encoding other than identity
  expectation,       // 417: an Expect other than 100-continue
  body_too_large,    // 413
  too_slow,          // 408: the head or body missed its deadline
  busy,              // 503: past the cap on buffered bodies or on queued replies
};

int status_of(FrontRefusal why);

// What a refusal says. Headers go out in order after Content-Type (omitted when empty).
struct RefusalContent {
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The seconds a 503 of the front asks the client to wait (its Retry-After).
inline constexpr int kBusyRetrySeconds = 5;

// The whole refusal: status line, Content-Type, headers (and Retry-After for a 503 when they do
// not say it), Content-Length, then
// "Connection: close" (a refusal may leave bytes unread) and the body.
std::string refusal_reply(FrontRefusal why, const RefusalContent& content);

// "Bad Request" for 400; "Error" for a status not listed.
std::string_view reason_phrase(int status);
// "HTTP/1.1 <status> <reason>\r\n"
std::string status_line(int status);

}  // namespace tavelo
