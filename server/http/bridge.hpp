// The one place that knows how cpp-httplib works inside: it runs httplib's routing
// and request parsing on a request the front has already read whole, and collects
// the reply, without httplib ever touching a socket. Replacing that library means
// replacing this file (routes still see its Request and Response types).
//
// httplib offers no public call that runs one request from a stream: only its
// listening loop does, through the protected `process_request(Stream&, bool
// close_connection, bool& connection_closed, const std::function<void(Request&)>&)`.
// Subclassing is how we reach it. Later releases change that signature, so only the
// 0.11 series is accepted (bridge.cpp checks the version and the signature).
#pragma once

#include <httplib.h>

#include <string>

#include "net/front.hpp"

namespace tavelo {

class HttpServer : public httplib::Server {
 public:
  // The reply to one request: its bytes, then `file`'s when it is a file reply
  // (send_file). `close` is set when the connection must end (the client asked,
  // or the reply leaves part of the request unread). Logs the request. The request's
  // bytes are taken (its body moves to the router's request, or is freed once read).
  std::string handle(FrontRequest&& req, bool& close, FrontFile& file);
};

}  // namespace tavelo
