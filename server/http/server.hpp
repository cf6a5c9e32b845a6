// Puts the HTTP server together: CORS for the page's origins, JSON refusals for
// errors httplib raises itself (404, 413...), the body cap and upload serving; then
// serves with the connection front (lib/net), sending slow work to a worker pool.
// The route families are wired in by the caller (main.cpp) through the Api.
#pragma once

#include <string>

#include "http/api.hpp"
#include "http/bridge.hpp"

namespace tavelo {

// `api` must outlive the server (routes keep references to its database and settings).
void configure_server(httplib::Server& server, Api& api);

// Binds settings.listen_host:port (port 0 picks one), fills settings.port and
// public_origin, prints "listening on <origin>" and serves until SIGINT or
// SIGTERM. Requests for routes `api` declares slow, and large bodies, run in the
// worker pool. Returns the process's exit status.
int serve(HttpServer& server, const Api& api, ServerSettings& settings);

}  // namespace tavelo
