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

// The path as every log line prints it (the request log and the error stream alike): without its
// query, any key it carries masked, control bytes as '?', at most 200 bytes. Give it the request's
// target as sent, not a path already decoded.
std::string loggable_path(const std::string& target);

void log_request_line(const std::string& method, const std::string& target, int status,
                      std::chrono::steady_clock::time_point started);

}  // namespace tavelo
