#pragma once
// Answers a request on the local origin from the embedded table: every path finds a file
// (unknown paths get the page), every method gets the same answer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embed/embedded_file_table.h"

namespace tavelo {

struct EmbeddedRequest {
  std::string_view method;
  std::string_view url;  // origin-form ("/sw.js?x") or absolute ("http://tavelo.localhost:18470/sw.js")
};

struct EmbeddedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // owned by this answer alone
};

EmbeddedResponse serve_embedded_file(const EmbeddedFileTable& table, std::string_view origin,
                                     const EmbeddedRequest& request);

// The steps of the answer, exposed for tests and benchmarks.
std::string request_name(std::string_view url, std::string_view origin);
std::string lookup_key(std::string_view name);
const EmbeddedFile& resolve_request_name(const EmbeddedFileTable& table, std::string_view name);
std::string inflate(const EmbeddedFile& file);
std::string content_type(std::string_view content, std::string_view name);
std::string percent_decode_lossy(std::string_view text);

}  // namespace tavelo
