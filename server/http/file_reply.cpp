#include "http/file_reply.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/reply.hpp"

namespace tavelo {

namespace {
thread_local FileReplyCatcher* catcher = nullptr;
}

FileReplyCatcher::FileReplyCatcher() : outer_(catcher) { catcher = this; }
FileReplyCatcher::~FileReplyCatcher() { catcher = outer_; }

FrontFile FileReplyCatcher::take(std::string_view reply, bool head_request) {
  FrontFile file = std::move(file_);
  size_t head_end = reply.find("\r\n\r\n");
  bool sent_ok = reply.rfind("HTTP/1.1 200 ", 0) == 0 || reply.rfind("HTTP/1.1 206 ", 0) == 0;
  // A route that refused after choosing the file wrote its refusal instead.
  if (head_request || !sent_ok || head_end == std::string_view::npos || head_end + 4 != reply.size()) return {};
  return file;
}

void FileReplyCatcher::hold_range(httplib::Request& parsed) {
  if (parsed.ranges.size() == 1) range_ = parsed.ranges[0];
  parsed.ranges.clear();
  parsed.headers.erase("Range");
}

bool send_file(httplib::Response& res, const std::string& path, const std::string& content_type) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE)
      throw ApiError(503, "El servidor está ocupado; inténtalo de nuevo en unos segundos");
    return false;
  }
  FrontFile file(fd, 0, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  file.length = size;
  // httplib marks a missing end of "a-" or "-n" with -1; the range is cut to the file.
  const bool ranged = catcher && catcher->range_;
  if (ranged) {
    auto [first, last] = *catcher->range_;
    if (first < 0) {
      file.length = std::min<uint64_t>(static_cast<uint64_t>(last), size);
      file.offset = size - file.length;
    } else {
      file.offset = static_cast<uint64_t>(first);
      if (file.offset < size)
        file.length = std::min<uint64_t>(last < 0 ? size - 1 : static_cast<uint64_t>(last), size - 1) - file.offset + 1;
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

}  // namespace tavelo
