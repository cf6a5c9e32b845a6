// The request log: one line per request (method, path without its query, status,
// time), appended to a file in the data folder so it never mixes with what the
// server says on its terminal. Bodies, headers and query strings are never logged:
// they carry passwords and tokens; a path part that is itself a key (a card session's id) is
// logged as "***".
#pragma once

#include <chrono>
#include <string>

namespace tavelo {

// Opens (creating, mode 0600) the log file the lines go to; throws when it cannot.
void open_request_log(const std::string& path);

// The path as logged: without its query, and with any key it carries masked.
std::string loggable_path(const std::string& target);

void log_request_line(const std::string& method, const std::string& target, int status,
                      std::chrono::steady_clock::time_point started);

}  // namespace tavelo
