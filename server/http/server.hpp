// Puts the HTTP server together: CORS for the page's origins, the request log,
// JSON refusals for errors httplib raises itself (404, 413...), the body cap,
// upload serving and every family's routes.
#pragma once

#include <httplib.h>

#include <string>

#include "db/db.hpp"
#include "http/api.hpp"
#include "net/front.hpp"

namespace tavelo {

// httplib's routing and request parsing, run on requests the front has already
// read whole; it never touches a socket itself.
//
// httplib offers no public call that runs one request from a stream: only its
// listening loop does, through the protected `process_request(Stream&, bool
// close_connection, bool& connection_closed, const std::function<void(Request&)>&)`.
// Subclassing is how we reach it. Later releases change that signature, so the
// build accepts only the 0.11 series (CMakeLists.txt) and handle() checks the
// signature at compile time.
class HttpServer : public httplib::Server {
 public:
  // The reply to one request: its bytes, then `file`'s when it is a file reply
  // (send_file). `close` is set when the connection must end (the client asked,
  // or the reply leaves part of the request unread).
  std::string handle(const FrontRequest& req, bool& close, FrontFile& file);
};

// `api` must outlive the server (routes keep references to its database and settings).
void configure_server(httplib::Server& server, Api& api);

// Binds settings.listen_host:port (port 0 picks one), fills settings.port and
// public_origin, prints "listening on <origin>" and serves until SIGINT or
// SIGTERM. Returns the process's exit status.
int serve(HttpServer& server, ServerSettings& settings);

}  // namespace tavelo
