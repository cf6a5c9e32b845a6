#include "http/bridge.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/text.hpp"
#include "http/file_reply.hpp"
#include "http/lista_guardada.hpp"
#include "http/memory_budget.hpp"
#include "http/refusals.hpp"
#include "http/request_log.hpp"

namespace tavelo {

static_assert(std::string_view(CPPHTTPLIB_VERSION).substr(0, 5) == "0.11.",
              "cpp-httplib 0.11 is the only series known to fit HttpServer: see bridge.hpp");

namespace {

// The request's bytes as httplib reads them; its reply is collected, never written
// to the socket from here. The bytes are the request's own: what httplib has read whole
// is given back at once (a multipart body is copied into its parts), and a body it would
// only copy into `Request::body` is handed over instead (take_body).
class BufferStream : public httplib::Stream {
 public:
  BufferStream(FrontRequest& req, std::string& out) : req_(req), out_(out) {}
  bool is_readable() const override { return pos_ < req_.bytes.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, req_.bytes.size() - pos_);
    std::memcpy(ptr, req_.bytes.data() + pos_, n);
    pos_ += n;
    if (pos_ == req_.bytes.size()) give_back();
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
  bool all_read() const { return pos_ == req_.bytes.size(); }

  // What is left to read (the body, once httplib has read the head), moved out, not copied.
  std::string take_body() {
    std::string body = std::move(req_.bytes);
    body.erase(0, pos_);
    give_back();
    return body;
  }

 private:
  void give_back() {
    std::string().swap(req_.bytes);
    pos_ = 0;
  }

  FrontRequest& req_;
  std::string& out_;
  size_t pos_ = 0;
};

// Takes the Range header out of the request before httplib reads it: httplib would
// refuse a unit or a number it cannot read with a bare 416, and cut any reply to
// it. Returns the header's value (the last one, if sent twice), and leaves the
// request without those lines; nothing when there is none.
std::optional<std::string> take_range(FrontRequest& req) {
  std::string_view head = std::string_view(req.bytes).substr(0, req.head_size);
  std::optional<std::string> value;
  std::string without;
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
  if (!value) return value;
  without.append(req.bytes, kept_from);
  req.head_size -= req.bytes.size() - without.size();
  req.bytes = std::move(without);
  return value;
}

// Whether httplib reads this request's body into `Request::body` (Server::routing reads
// the body of these methods; a multipart one goes to its parts instead).
bool body_read_whole(const httplib::Request& r) {
  return !r.is_multipart_form_data() &&
         (r.method == "POST" || r.method == "PUT" || r.method == "PATCH" || r.method == "DELETE");
}

// httplib gives a reply without a body `Content-Length: 0`; a 304 may carry only the length
// of the 200 it stands for, so it carries none.
void drop_content_length(std::string& reply) {
  const size_t head_end = reply.find("\r\n\r\n");
  for (size_t pos = reply.find("\r\n"); pos < head_end;) {
    const size_t next = reply.find("\r\n", pos + 2);
    if (to_lower_ascii(std::string_view(reply).substr(pos + 2, 15)) == "content-length:") {
      reply.erase(pos, next - pos);
      return;
    }
    pos = next;
  }
}

}  // namespace

std::string HttpServer::handle(FrontRequest&& req, bool& close, FrontFile& file) {
  static_assert(std::is_same_v<decltype(&HttpServer::process_request),
                               bool (httplib::Server::*)(httplib::Stream&, bool, bool&,
                                                         const std::function<void(httplib::Request&)>&)>,
                "httplib::Server::process_request changed: see the note at HttpServer");
  // What the handler reserves from the working-memory budget is held until it has returned.
  RequestMemory memory;
  auto range = take_range(req);
  std::string out;
  BufferStream stream(req, out);
  FileReplyCatcher catcher;
  // One range is for file replies alone: any other reply is sent whole.
  if (range) catcher.hold_range(*range);
  bool closed = req.wants_close;
  // Called once the head is read: a body httplib would copy into `Request::body` from the
  // stream is moved there instead, and without its Content-Length httplib reads no more
  // (the front has checked that length and read exactly that many bytes).
  process_request(stream, req.wants_close, closed, [&stream](httplib::Request& r) {
    if (!body_read_whole(r)) return;
    r.body = stream.take_body();
    r.headers.erase("Content-Length");
  });
  file = catcher.take(out, req.method == "HEAD");
  // A refusal that left part of the body unread (say, too many multipart parts)
  // ends the connection, as does anything httplib wanted closed.
  close = closed || !stream.all_read() || out.empty();
  if (out.empty()) out = json_refusal(ServerSettings{}, req, FrontRefusal::bad_request);
  int status = out.size() > 12 ? std::atoi(out.c_str() + 9) : 0;
  if (status == 304) drop_content_length(out);
  // A kept list left by its loop to a lane is logged once, when the lane answers it.
  if (!ListOnLoop::deferring()) log_request_line(req.method, req.target, status, req.started);
  return out;
}

}  // namespace tavelo
