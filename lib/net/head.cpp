/*
 * Reads an HTTP/1.x request head from a growing receive buffer and refuses what the front loop
 * will not accept. read_head is called again as bytes arrive, with `searched` saying how far
 * earlier calls looked; it turns away a bad first byte or a bare LF at once and otherwise waits
 * for the blank line, refusing heads that reach max_head_bytes. Once the head is whole, check
 * parses the request line and headers into the RequestHead and records the first refusal, leaving
 * the fields after it unset.
 */
#include "net/head.hpp"

#include <cctype>
#include <cstring>

namespace tavelo {
namespace {

// ASCII-only lower-casing, so the result does not depend on the C locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips only spaces and tabs from both ends.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Checks a head whose end has been found (`head` holds it whole).
void check(std::string_view head, const HeadLimits& limits, RequestHead& out) {
  auto refuse = [&out](FrontRefusal why) { out.refusal = why; };
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  // One space only gives sp1 == sp2, and a leading space gives an empty method. For "GET /a
  // HTTP/1.1", sp1 = 3, sp2 = 6 and the target is "/a"; any extra space lands in the target and is
  // refused below.
  if (sp1 == std::string_view::npos || sp1 == sp2 || sp1 == 0) return refuse(FrontRefusal::bad_request);
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!is_token_char(static_cast<unsigned char>(c))) return refuse(FrontRefusal::bad_request);
  // Length is checked before emptiness so an overlong target gets its own refusal.
  if (target.size() > limits.max_target_bytes) return refuse(FrontRefusal::target_too_long);
  if (target.empty()) return refuse(FrontRefusal::bad_request);
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return refuse(FrontRefusal::bad_request);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(FrontRefusal::bad_request);
  out.method = method;
  out.target = target;
  out.version = version;
  bool http10 = version == "HTTP/1.0";
  bool keep_alive_token = false, close_token = false;

  std::optional<size_t> content_length;
  size_t count = 0;
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view h = head.substr(pos, end - pos);
    size_t begin = pos;
    pos = end + 2;
    // The head ends in "\r\n\r\n", so the loop always reaches this blank line.
    if (h.empty()) break;  // the blank line ending the head
    if (++count > limits.max_header_count) return refuse(FrontRefusal::too_many_headers);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(FrontRefusal::bad_request);
    std::string_view name = h.substr(0, colon);
    for (char c : name)
      if (!is_token_char(static_cast<unsigned char>(c))) return refuse(FrontRefusal::bad_request);
    std::string_view value = trim_ows(h.substr(colon + 1));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return refuse(FrontRefusal::bad_request);
    std::string n = lower(name);
    if (n == "content-length") {
      // At most 15 digits keeps stoull in range, so it cannot throw. Repeats of one value are
      // accepted; differing values are refused.
      if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return refuse(FrontRefusal::bad_length);
      size_t v = std::stoull(std::string(value));
      if (content_length && *content_length != v) return refuse(FrontRefusal::bad_length);
      content_length = v;
    } else if (n == "transfer-encoding") {
      // Any Transfer-Encoding is refused, whatever its value.
      return refuse(FrontRefusal::chunked);
    } else if (n == "content-encoding") {
      if (lower(value) != "identity") return refuse(FrontRefusal::compressed);
    } else if (n == "host") {
      if (out.host) return refuse(FrontRefusal::second_host);
      out.host = lower(value);
    } else if (n == "origin") {
      out.origin = value;
    } else if (n == "authorization") {
      out.credentials = value;
    } else if (n == "connection") {
      std::string v = lower(value);
      // Substring matches, so each token counts wherever it appears in the list.
      if (v.find("close") != std::string::npos) close_token = true;
      if (v.find("keep-alive") != std::string::npos) keep_alive_token = true;
    } else if (n == "expect") {
      if (lower(value) != "100-continue") return refuse(FrontRefusal::expectation);
      out.expect_continue = true;
      // The span covers the whole header line with its CRLF, so the caller can cut it out of the
      // request bytes.
      out.expect_begin = begin;
      out.expect_end = pos;
    }
  }
  // An HTTP/1.0 request without keep-alive closes the connection, as does any "close".
  out.wants_close = close_token || (http10 && !keep_alive_token);
  out.body_len = content_length.value_or(0);
  // Checked only after every header, so a header's own refusal takes precedence.
  if (out.body_len > limits.max_body_bytes) return refuse(FrontRefusal::body_too_large);
  // HTTP/1.1 requires Host; a request without one cannot name the site it is for.
  if (!http10 && !out.host) return refuse(FrontRefusal::no_host);
}

}  // namespace

RequestHead read_head(std::string_view buffered, const HeadLimits& limits, size_t searched) {
  RequestHead out;
  // What cannot start or continue a head is refused as soon as it arrives, not after
  // the head's deadline: a request line starts with a method (TLS handshakes and
  // other protocols do not), and lines end with CRLF, never a bare LF.
  if (!buffered.empty() && !is_token_char(static_cast<unsigned char>(buffered.front()))) {
    out.refusal = FrontRefusal::bad_request;
    return out;
  }
  // Starting 3 bytes back finds a terminator split across reads. If "\r\n\r" ended a 10-byte
  // buffer, the next call with searched = 10 resumes at 7.
  size_t end = buffered.find("\r\n\r\n", searched >= 3 ? searched - 3 : 0);
  size_t scan_end = end == std::string_view::npos ? buffered.size() : end;
  // Only new bytes up to the head's end are scanned, so body bytes are never taken for bare LFs.
  for (size_t i = buffered.find('\n', searched); i < scan_end; i = buffered.find('\n', i + 1)) {
    if (i == 0 || buffered[i - 1] != '\r') {
      out.refusal = FrontRefusal::bad_request;
      return out;
    }
  }
  // Until the buffer reaches the cap, an incomplete head is returned with no refusal and size 0,
  // meaning keep reading.
  if (end == std::string_view::npos || end + 4 > limits.max_head_bytes) {
    if (buffered.size() >= limits.max_head_bytes) out.refusal = FrontRefusal::head_too_large;
    return out;
  }
  // The size includes the terminator, so the body starts right after it.
  out.size = end + 4;
  check(buffered.substr(0, out.size), limits, out);
  return out;
}

}  // namespace tavelo
