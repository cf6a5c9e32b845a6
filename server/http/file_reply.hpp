// Replies whose body is a file on disk: the route sets the headers, and the bytes
// never pass through memory: HttpServer::handle hands the open file to the front,
// which sends it as the client reads.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/front.hpp"

namespace tavelo {

// The one byte range a request asks for: "bytes=a-b", "a-" or "-n".
struct ByteRange {
  bool readable = true;          // false: in bytes, but no range could be read from it
  std::optional<uint64_t> first;  // empty: the last `last` bytes
  std::optional<uint64_t> last;   // empty: to the end; a position past the end means the end too
};

// A Range header's value as a file reply reads it: nothing when it is to be ignored
// (another unit, or several ranges, which are answered with the whole file: they
// could ask for the same bytes over and over).
std::optional<ByteRange> read_byte_range(std::string_view value);

// Answers 200 with the file at `path` as `content_type`, or 206 with the one range
// asked for (Content-Range; 416 naming the size when it lies outside the file);
// other headers are the caller's. False, with nothing set, when there is no such
// file; an ApiError (503) when descriptors run out.
bool send_file(httplib::Response& res, const std::string& path, const std::string& content_type);

// Answers 200 with the first `length` bytes of the open file `fd`, whole whatever range was asked
// (the caller keeps `fd`: the reply sends from a descriptor of its own, and holds `holder` until
// it is done); an ApiError (503) when descriptors run out.
void send_open_file(httplib::Response& res, int fd, uint64_t length, const std::string& content_type,
                    std::shared_ptr<const void> holder = nullptr);

// While one is alive on a thread, a file reply made on that thread is held here.
class FileReplyCatcher {
 public:
  FileReplyCatcher();
  ~FileReplyCatcher();
  FileReplyCatcher(const FileReplyCatcher&) = delete;
  FileReplyCatcher& operator=(const FileReplyCatcher&) = delete;

  // The file (its part asked for) when `reply` is a 200 or 206 head alone for a
  // method that takes a body; otherwise nothing, and the file is closed.
  FrontFile take(std::string_view reply, bool head_request);

  // The request's Range header, for send_file alone: every other reply is whole.
  void hold_range(std::string_view value) { range_ = read_byte_range(value); }

 private:
  friend bool send_file(httplib::Response&, const std::string&, const std::string&);
  friend void send_open_file(httplib::Response&, int, uint64_t, const std::string&, std::shared_ptr<const void>);
  FileReplyCatcher* outer_;
  FrontFile file_;
  std::optional<ByteRange> range_;
};

}  // namespace tavelo
