#pragma once
// The loopback server behind the local origin. It binds 127.0.0.1 only, answers only requests
// addressed to the origin's own host name (421 otherwise, against DNS rebinding), and never
// shares its port with another process (SO_REUSEADDR, not SO_REUSEPORT). Connections are read
// by one event loop under caps and deadlines (see lib/net/front.hpp): slow clients, a
// second Host header, an unbounded or negative length and running out of descriptors cost
// it a refusal or a moment, never the port.

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "embed/embedded_file_table.h"
#include "embed/local_origin.h"

namespace tavelo {

class Front;
struct FrontRequest;
class FrontReply;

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
  void answer(FrontRequest&& request, FrontReply reply) const;

  EmbeddedFileTable table_;  // two views of constant data: cheap to hold by value
  LocalOrigin origin_;
  std::string origin_text_;
  std::string host_header_;
  std::unique_ptr<Front> front_;
  std::thread loop_;
};

}  // namespace tavelo
