// Puts the HTTP server together: CORS for the page's origins, the request log,
// JSON refusals for errors httplib raises itself (404, 413...), the body cap,
// upload serving and every family's routes.
#pragma once

#include <httplib.h>

#include "db/db.hpp"
#include "http/api.hpp"

namespace tavelo {

// `api` must outlive the server (routes keep references to its database and settings).
void configure_server(httplib::Server& server, Api& api);

}  // namespace tavelo
