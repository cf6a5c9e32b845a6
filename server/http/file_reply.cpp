/*
 * Carries file replies from the route that picks the file to HttpServer::handle, so the file's
 * bytes never enter memory. A FileReplyCatcher alive on the handling thread is found through a
 * thread-local pointer. send_file and send_open_file set only the status and headers, and leave
 * the open file with its offset and length in that catcher. take later hands the file over only
 * when the collected reply is a bare 200 or 206 head. Any Range value must reach the catcher
 * through hold_range before send_file reads it.
 */
#include "http/file_reply.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/text.hpp"
#include "http/refusals.hpp"
#include "http/reply.hpp"

namespace tavelo {

namespace {
thread_local FileReplyCatcher* catcher = nullptr;
}

// Catchers nest: each remembers the one it replaced and puts it back when destroyed, so the
// pointer never outlives its catcher.
FileReplyCatcher::FileReplyCatcher() : outer_(catcher) { catcher = this; }
FileReplyCatcher::~FileReplyCatcher() { catcher = outer_; }

FrontFile FileReplyCatcher::take(std::string_view reply, bool head_request) {
  FrontFile file = std::move(file_);
  size_t head_end = reply.find("\r\n\r\n");
  // The reply qualifies only when it ends right after its blank line. If httplib wrote a body of
  // its own, that body stands and the file is dropped.
  bool sent_ok = reply.rfind("HTTP/1.1 200 ", 0) == 0 || reply.rfind("HTTP/1.1 206 ", 0) == 0;
  // A route that refused after choosing the file wrote its refusal instead.
  if (head_request || !sent_ok || head_end == std::string_view::npos || head_end + 4 != reply.size()) return {};
  return file;
}

namespace {

// Digits only; a number too large for 64 bits is as good as the largest (a last
// position past any file's end means its end).
std::optional<uint64_t> position(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    unsigned d = static_cast<unsigned>(c - '0');
    // This is checked before multiplying, so "18446744073709551616", one past the largest, yields
    // UINT64_MAX instead of wrapping.
    if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<ByteRange> read_byte_range(std::string_view value) {
  size_t eq = value.find('=');
  if (eq == std::string_view::npos || to_lower_ascii(trim(value.substr(0, eq))) != "bytes") return std::nullopt;
  const std::string spec = trim(value.substr(eq + 1));
  // Several ranges return nothing, so the whole file is sent. A missing dash, no digits, or a last
  // position before the first are kept as an unreadable range, which send_file answers 416.
  if (spec.find(',') != std::string::npos) return std::nullopt;
  ByteRange r;
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return ByteRange{false, {}, {}};
  std::string_view a = std::string_view(spec).substr(0, dash), b = std::string_view(spec).substr(dash + 1);
  if (!a.empty()) {
    r.first = position(a);
    if (!r.first) return ByteRange{false, {}, {}};
  }
  if (!b.empty()) {
    r.last = position(b);
    if (!r.last) return ByteRange{false, {}, {}};
  }
  if ((!r.first && !r.last) || (r.first && r.last && *r.last < *r.first)) return ByteRange{false, {}, {}};
  return r;
}

bool send_file(httplib::Response& res, const std::string& path, const std::string& content_type) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) throw ApiError(503, refusal_message(FrontRefusal::busy));
    return false;
  }
  FrontFile file(fd, 0, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  file.length = size;
  // The range is cut to the file; one it cannot meet (or not readable) is a 416
  // naming the size.
  const bool ranged = catcher && catcher->range_;
  if (ranged) {
    const ByteRange& r = *catcher->range_;
    if (!r.readable) {
      file.length = 0;
    } else if (!r.first) {
      // A suffix range: "-500" on a 1000-byte file gives offset 500 and length 500, while "-0"
      // gives length 0 and the 416 below.
      file.length = std::min<uint64_t>(*r.last, size);
      file.offset = size - file.length;
    } else {
      file.offset = *r.first;
      // For example, "bytes=900-" on 1000 bytes makes last 999 and length 100, giving
      // Content-Range "bytes 900-999/1000". A first position of 1000 or more gives length 0.
      file.length = file.offset < size ? std::min<uint64_t>(r.last.value_or(size - 1), size - 1) - file.offset + 1 : 0;
    }
    if (file.offset >= size || file.length == 0) {
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      throw ApiError(416, "El rango pedido está fuera del archivo");
    }
    res.set_header("Content-Range", "bytes " + std::to_string(file.offset) + "-" +
                                        std::to_string(file.offset + file.length - 1) + "/" + std::to_string(size));
  }
  res.status = ranged ? 206 : 200;
  // Headers only: with no body of its own httplib leaves them as they are, and the
  // front sends the bytes from the file.
  res.set_header("Content-Type", content_type);
  res.set_header("Content-Length", std::to_string(file.length));
  if (catcher) catcher->file_ = std::move(file);
  return true;
}

void send_open_file(httplib::Response& res, int fd, uint64_t length, const std::string& content_type,
                    std::shared_ptr<const void> holder) {
  // The reply gets a descriptor of its own, so the caller keeps fd whatever the front does with
  // the reply. Any Range the catcher holds is not applied here.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw ApiError(503, refusal_message(FrontRefusal::busy));
  FrontFile file(own, 0, length);
  file.holder = std::move(holder);
  res.status = 200;
  res.set_header("Content-Type", content_type);
  res.set_header("Content-Length", std::to_string(length));
  if (catcher) catcher->file_ = std::move(file);
}

}  // namespace tavelo
