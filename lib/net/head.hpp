// The request head, found and checked before anything else sees it. What the
// front cannot bound before reading it is refused here: chunked or compressed
// bodies, a length that is not one plain number, oversize heads, targets and
// bodies, a second Host, control bytes. Pure (no sockets, no clocks).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/refusal.hpp"

namespace tavelo {

struct HeadLimits {
  size_t max_head_bytes = 0;  // request line and headers together
  size_t max_header_count = 0;
  size_t max_target_bytes = 0;
  size_t max_body_bytes = 0;
};

// What a head says. The request line's fields are set once the whole line is
// good, the headers' as they are read, so a refused head still tells what was
// read before the fault (for the refusal's CORS headers and the request log).
struct RequestHead {
  size_t size = 0;  // bytes of the head, "\r\n\r\n" included; 0 while incomplete
  std::optional<FrontRefusal> refusal;
  std::string method;
  std::string target;
  std::string version;                // "HTTP/1.1" or "HTTP/1.0"
  std::optional<std::string> host;    // lower case
  std::optional<std::string> origin;  // as sent
  std::string credentials;            // the Authorization header as sent; "" when none
  bool wants_close = false;           // Connection: close, or HTTP/1.0 without keep-alive
  size_t body_len = 0;
  bool expect_continue = false;
  size_t expect_begin = 0, expect_end = 0;  // the Expect line, dropped once answered
};

// Reads the head at the start of `buffered`: incomplete (size 0, no refusal),
// refused, or complete. `searched` bytes are known not to hold the head's end,
// so a head arriving in pieces is not searched from the start each time.
RequestHead read_head(std::string_view buffered, const HeadLimits& limits, size_t searched = 0);

}  // namespace tavelo
