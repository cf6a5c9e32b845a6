#pragma once
// The loopback server behind the local origin. It binds 127.0.0.1 only, answers only requests
// addressed to the origin's own host name (421 otherwise, against DNS rebinding), and never
// shares its port with another process (SO_REUSEADDR, not SO_REUSEPORT).

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "embed/embedded_file_table.h"
#include "embed/local_origin.h"

namespace tavelo {

class OriginServer {
 public:
  OriginServer(const EmbeddedFileTable& table, LocalOrigin origin);
  ~OriginServer();
  OriginServer(const OriginServer&) = delete;
  OriginServer& operator=(const OriginServer&) = delete;

  // Binds and starts answering; on failure gives a message fit for the user.
  std::optional<std::string> start();
  // Closes the port and every open connection; returns when all of them have ended.
  void stop();

  const LocalOrigin& origin() const { return origin_; }

 private:
  struct Connection {
    int socket = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void accept_loop();
  void serve_connection(Connection& connection);
  void join_finished_connections();

  EmbeddedFileTable table_;  // two views of constant data: cheap to hold by value
  LocalOrigin origin_;
  std::string origin_text_;
  std::string host_header_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace tavelo
