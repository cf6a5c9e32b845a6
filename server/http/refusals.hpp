// What the back end's refusals say: the Spanish `mensaje` of each refusal the front
// makes before a request reaches a route, and of httplib's own errors, as JSON with
// the CORS headers of the page's origins (the page reads a reply only with them).
#pragma once

#include <string>

#include "http/api.hpp"
#include "net/front.hpp"

namespace tavelo {

bool origin_allowed(const ServerSettings& settings, const std::string& origin);

const char* refusal_message(FrontRefusal why);
// For an error httplib raises itself (404 no route, 405, 413...).
const char* default_message(int status);

// `mensaje` in place of the refusal's usual one when given (a route's own words for its cap).
RefusalContent refusal_content(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why,
                               const char* mensaje = nullptr);
// The whole reply: status line, headers, JSON body; the connection closes after it.
std::string json_refusal(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why);

}  // namespace tavelo
