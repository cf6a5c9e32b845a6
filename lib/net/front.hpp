// The listening side shared by the back end and the local origin: one event loop
// accepts connections and reads each request whole (head and body) under caps and
// deadlines before anything else sees it, so a slow or hostile client costs a
// descriptor and a small buffer, never a worker. What the loop cannot bound before
// reading it (chunked or compressed bodies, oversize heads or bodies, a second Host)
// is refused there (net/head.hpp), and the connection is closed. Replies go out as the client
// reads them: a file's bytes straight from disk, and what is held in memory for
// clients that do not read is capped across every connection and shared out per client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/refusal.hpp"

namespace tavelo {

struct FrontLimits {
  size_t max_head_bytes = 32 * 1024;     // request line and headers together
  size_t max_header_count = 100;
  size_t max_target_bytes = 8 * 1024;
  size_t max_body_bytes = 12u * 1024u * 1024u;
  // Body bytes read and held for requests being read or handled, over every connection. A body
  // counts as its bytes arrive, never as its head declares: past this (or past its client's
  // share) the request is answered 503.
  size_t max_buffered_bytes = 512u * 1024u * 1024u;
  std::chrono::milliseconds head_deadline{10000};   // from a request's first byte to its last header
  // The body's deadline: body_grace plus its length at body_min_rate bytes per second.
  std::chrono::milliseconds body_grace{10000};
  size_t body_min_rate = 16 * 1024;
  std::chrono::milliseconds idle_timeout{5000};     // a kept-alive connection with no request
  // A client reading its reply must take at least reply_min_rate bytes a second over each
  // write_deadline, however long the reply: a throttled line finishes a large list, one that
  // stops reading is cut within a window. What it leaves unread is bounded by its share below.
  std::chrono::milliseconds write_deadline{30000};
  size_t reply_min_rate = 4 * 1024;
  // Reply bytes held in memory until their clients read them, over every connection: past
  // this, a new request is answered 503 before it is run. Files sent with a FrontFile never
  // count: they are read from disk as the client takes them.
  size_t max_queued_reply_bytes = 128u * 1024u * 1024u;
  // What one client may hold of each of the two budgets above: 1/client_share of it. A client
  // past its share has its own requests refused (503), never another's.
  size_t client_share = 8;
  size_t max_connections = 0;  // 0: from the descriptor limit
  size_t loops = 1;            // event-loop threads sharing the listener
  int backlog = 4096;
};

// A request read whole. `bytes` holds the head and body exactly as sent (less any
// Expect header, which the loop has answered), ready for a parser.
struct FrontRequest {
  std::string bytes;
  size_t head_size = 0;  // bytes of the head, "\r\n\r\n" included
  std::string method;
  std::string target;
  std::string version;  // "HTTP/1.1"
  std::optional<std::string> host;    // lower case
  std::optional<std::string> origin;  // as sent, for the CORS headers of a refusal
  bool wants_close = false;  // Connection: close, or HTTP/1.0 without keep-alive
  std::string peer_ip;
  int peer_port = 0;
  std::string local_ip;
  int local_port = 0;
  std::chrono::steady_clock::time_point started;  // the request's first byte

  std::string_view body() const { return std::string_view(bytes).substr(head_size); }
};

// A reply's body to be sent from an open file, `length` bytes from `offset`, as the
// client takes them (sendfile): a download never passes through memory. Owns the
// descriptor and closes it, whether the reply is sent or dropped.
struct FrontFile {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
  // What must live as long as the file is being sent (a list shared by its readers, counted
  // against its bound until the last one is done); let go with the descriptor.
  std::shared_ptr<const void> holder;

  FrontFile() = default;
  FrontFile(int fd_, uint64_t offset_, uint64_t length_) : fd(fd_), offset(offset_), length(length_) {}
  FrontFile(FrontFile&& other) noexcept { *this = std::move(other); }
  FrontFile& operator=(FrontFile&& other) noexcept;
  ~FrontFile() { reset(); }
  void reset();
};

// Hands the finished reply back to the loop; callable once, from any thread.
// `close` ends the connection once the reply is written.
class FrontReply {
 public:
  void operator()(std::string reply_bytes, bool close) const;
  // `head` (status line and headers) followed by the file's bytes.
  void operator()(std::string head, FrontFile body, bool close) const;
  std::function<void(std::string, FrontFile, bool)> send;
};

struct FrontHandlers {
  // Runs on the loop thread: answer inline (cheap work only) or pass the request on.
  std::function<void(FrontRequest&&, FrontReply)> request;
  // What a refusal made by the loop itself says (see FrontRefusal); `req` holds what
  // was read of the head, perhaps nothing. Empty: the status line and no body.
  std::function<RefusalContent(const FrontRequest& req, FrontRefusal why)> refusal;
  // Whether a body of `length` bytes may be read for the request whose head `req` holds (its
  // method and target); false refuses it with body_too_large before any of the body is read.
  // Empty: any body up to max_body_bytes.
  std::function<bool(const FrontRequest& req, size_t length)> body_allowed;
  // Who sent a request, for the clients' shares (see FrontLimits::client_share), from its head
  // (`req` holds its method, target and peer): empty, or no handler, makes it its credentials
  // (the Authorization header), or its peer address when it has none.
  std::function<std::string(const FrontRequest& req, std::string_view head)> client;
  // Called for each refusal made by the loop (for the request log); may be empty.
  std::function<void(const FrontRequest&, int status)> refused;
};

class Front {
 public:
  Front(FrontLimits limits, FrontHandlers handlers);
  ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Binds host:port (port 0 picks one) with SO_REUSEADDR only; returns the port,
  // or -1 with `error` set to the errno.
  int bind(const std::string& host, int port, int& error);
  // Runs the loop on the calling thread until stop().
  void run();
  // Thread- and signal-safe: makes run() return after closing every connection.
  void stop();

  // Reply bytes held in memory for clients still to read them (see max_queued_reply_bytes).
  size_t queued_reply_bytes() const;
  // The connections it takes at most (FrontLimits::max_connections, or what the descriptor
  // limit leaves).
  size_t connection_cap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavelo
