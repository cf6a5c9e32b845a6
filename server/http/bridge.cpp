#include "http/bridge.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/text.hpp"
#include "http/file_reply.hpp"
#include "http/refusals.hpp"
#include "http/request_log.hpp"

namespace tavelo {

static_assert(std::string_view(CPPHTTPLIB_VERSION).substr(0, 5) == "0.11.",
              "cpp-httplib 0.11 is the only series known to fit HttpServer: see bridge.hpp");

namespace {

// The request's bytes as httplib reads them; its reply is collected, never written
// to the socket from here.
class BufferStream : public httplib::Stream {
 public:
  BufferStream(const FrontRequest& req, std::string_view bytes, std::string& out)
      : req_(req), bytes_(bytes), out_(out) {}
  bool is_readable() const override { return pos_ < bytes_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(ptr, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = req_.peer_ip;
    port = req_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = req_.local_ip;
    port = req_.local_port;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool all_read() const { return pos_ == bytes_.size(); }

 private:
  const FrontRequest& req_;
  std::string_view bytes_;
  std::string& out_;
  size_t pos_ = 0;
};

// Takes the Range header out of the request before httplib reads it: httplib would
// refuse a unit or a number it cannot read with a bare 416, and cut any reply to
// it. Returns the header's value (the last one, if sent twice) and fills `without`
// with the request less those lines; nothing when there is none.
std::optional<std::string> take_range(const FrontRequest& req, std::string& without) {
  std::string_view head = std::string_view(req.bytes).substr(0, req.head_size);
  std::optional<std::string> value;
  size_t kept_from = 0;
  for (size_t pos = head.find("\r\n") + 2; pos < head.size();) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos || end == pos) break;
    std::string_view line = head.substr(pos, end - pos);
    if (to_lower_ascii(line.substr(0, 6)) == "range:") {
      value = std::string(line.substr(6));
      without.append(req.bytes, kept_from, pos - kept_from);
      kept_from = end + 2;
    }
    pos = end + 2;
  }
  if (value) without.append(req.bytes, kept_from);
  return value;
}

}  // namespace

std::string HttpServer::handle(const FrontRequest& req, bool& close, FrontFile& file) {
  static_assert(std::is_same_v<decltype(&HttpServer::process_request),
                               bool (httplib::Server::*)(httplib::Stream&, bool, bool&,
                                                         const std::function<void(httplib::Request&)>&)>,
                "httplib::Server::process_request changed: see the note at HttpServer");
  std::string without_range;
  auto range = take_range(req, without_range);
  std::string out;
  BufferStream stream(req, range ? std::string_view(without_range) : std::string_view(req.bytes), out);
  FileReplyCatcher catcher;
  // One range is for file replies alone: any other reply is sent whole.
  if (range) catcher.hold_range(*range);
  bool closed = req.wants_close;
  process_request(stream, req.wants_close, closed, [](httplib::Request&) {});
  file = catcher.take(out, req.method == "HEAD");
  // A refusal that left part of the body unread (say, too many multipart parts)
  // ends the connection, as does anything httplib wanted closed.
  close = closed || !stream.all_read() || out.empty();
  if (out.empty()) out = json_refusal(ServerSettings{}, req, FrontRefusal::bad_request);
  int status = out.size() > 12 ? std::atoi(out.c_str() + 9) : 0;
  log_request_line(req.method, req.target, status, req.started);
  return out;
}

}  // namespace tavelo
