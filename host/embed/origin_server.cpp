#include "embed/origin_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "embed/serve_embedded_file.h"

namespace tavelo {
namespace {

constexpr std::size_t max_header_bytes = 64 * 1024;
constexpr int idle_seconds = 30;

struct ParsedRequest {
  std::string method;
  std::string target;
  bool http10 = false;
  std::string host;
  bool has_host = false;
  bool close = false;
  bool chunked = false;
  std::size_t content_length = 0;
};

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<ParsedRequest> parse_head(std::string_view head) {
  ParsedRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  std::string_view version = line.substr(last + 1);
  if (version.substr(0, 5) != "HTTP/") return std::nullopt;
  request.http10 = version == "HTTP/1.0";
  request.close = request.http10;
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lowercase(trim(line.substr(0, colon)));
    std::string_view value = trim(line.substr(colon + 1));
    if (name == "host") {
      request.host = lowercase(value);
      request.has_host = true;
    } else if (name == "connection") {
      std::string v = lowercase(value);
      if (v.find("close") != std::string::npos) request.close = true;
      if (v.find("keep-alive") != std::string::npos) request.close = false;
    } else if (name == "transfer-encoding") {
      request.chunked = lowercase(value).find("chunked") != std::string::npos;
    } else if (name == "content-length") {
      request.content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
    }
  }
  return request;
}

bool send_all(int socket, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 421: return "HTTP/1.1 421 Misdirected Request\r\n";
    default: return "HTTP/1.1 431 Request Header Fields Too Large\r\n";
  }
}

bool send_response(int socket, const EmbeddedResponse& response, bool head_only, bool close) {
  std::string head = status_line(response.status);
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  if (!send_all(socket, head)) return false;
  return head_only || send_all(socket, response.body);
}

EmbeddedResponse refusal(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text) + "\n"};
}

}  // namespace

OriginServer::OriginServer(const EmbeddedFileTable& table, LocalOrigin origin)
    : table_(table),
      origin_(std::move(origin)),
      origin_text_(origin_.origin()),
      host_header_(lowercase(origin_.host_header())) {}

OriginServer::~OriginServer() { stop(); }

std::optional<std::string> OriginServer::start() {
  const std::string where = "127.0.0.1:" + std::to_string(origin_.port);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return "cannot open a socket for " + origin_text_ + ": " + std::strerror(errno);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(origin_.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0) {
    int error = errno;
    ::close(listener_);
    listener_ = -1;
    if (error == EADDRINUSE)
      return "cannot serve " + origin_text_ + ": port " + std::to_string(origin_.port) +
             " on 127.0.0.1 is already in use by another program (is Tavelo already running?)";
    return "cannot serve " + origin_text_ + " on " + where + ": " + std::strerror(error);
  }
  stopping_ = false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return std::nullopt;
}

void OriginServer::stop() {
  if (listener_ < 0) return;
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  listener_ = -1;
  std::list<std::unique_ptr<Connection>> remaining;
  {
    std::lock_guard lock(connections_mutex_);
    remaining.swap(connections_);
    for (auto& c : remaining) ::shutdown(c->socket, SHUT_RDWR);
  }
  for (auto& c : remaining) {
    c->thread.join();
    ::close(c->socket);
  }
}

void OriginServer::join_finished_connections() {
  std::lock_guard lock(connections_mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      ::close((*it)->socket);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void OriginServer::accept_loop() {
  while (!stopping_) {
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) break;
      continue;
    }
    timeval timeout{idle_seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    join_finished_connections();
    std::lock_guard lock(connections_mutex_);
    if (stopping_) {
      ::close(socket);
      break;
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    Connection& c = *connection;
    connections_.push_back(std::move(connection));
    c.thread = std::thread([this, &c] {
      serve_connection(c);
      // The descriptor is closed when the thread is joined; the peer learns of the end now.
      ::shutdown(c.socket, SHUT_RDWR);
      c.finished = true;
    });
  }
}

void OriginServer::serve_connection(Connection& connection) {
  const int socket = connection.socket;
  std::string buffer;
  char chunk[16384];
  while (!stopping_) {
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > max_header_bytes) {
        send_response(socket, refusal(431, "request header too large"), false, true);
        return;
      }
      ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::optional<ParsedRequest> request = parse_head(std::string_view(buffer).substr(0, head_end));
    buffer.erase(0, head_end + 4);
    if (!request) {
      send_response(socket, refusal(400, "bad request"), false, true);
      return;
    }
    // The body is never looked at; skip it so the next request on this connection is found.
    std::size_t to_skip = request->content_length;
    std::size_t from_buffer = std::min(to_skip, buffer.size());
    buffer.erase(0, from_buffer);
    to_skip -= from_buffer;
    while (to_skip > 0) {
      ssize_t n = ::recv(socket, chunk, std::min(sizeof chunk, to_skip), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      to_skip -= static_cast<std::size_t>(n);
    }
    // A chunked body cannot be skipped without decoding it: answer, then close.
    const bool close = request->close || request->chunked;
    const bool head_only = request->method == "HEAD";
    bool sent;
    if (!request->has_host || request->host != host_header_) {
      sent = send_response(socket, refusal(421, "this server answers only " + origin_text_), head_only, close);
    } else {
      sent = send_response(socket, serve_embedded_file(table_, origin_text_, {request->method, request->target}),
                           head_only, close);
    }
    if (!sent || close) return;
  }
}

}  // namespace tavelo
