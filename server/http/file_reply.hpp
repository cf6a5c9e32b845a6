// Replies whose body is a file on disk: the route sets the headers, and the bytes
// never pass through memory: HttpServer::handle hands the open file to the front,
// which sends it as the client reads.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "net/front.hpp"

namespace tavelo {

// Answers with the file at `path` as `content_type`, or the one range asked for
// (Content-Range; 416 when it lies outside the file); status and other headers
// are the caller's. False, with nothing set, when there is no such file; an
// ApiError (503) when descriptors run out.
bool send_file(const httplib::Request& req, httplib::Response& res, const std::string& path, const std::string& content_type);

// While one is alive on a thread, a file reply made on that thread is held here.
class FileReplyCatcher {
 public:
  FileReplyCatcher();
  ~FileReplyCatcher();
  FileReplyCatcher(const FileReplyCatcher&) = delete;
  FileReplyCatcher& operator=(const FileReplyCatcher&) = delete;

  // The file (its part asked for) when `reply` is a 200 or 206 head alone for a
  // method that takes a body; otherwise nothing, and the file is closed.
  FrontFile take(std::string_view reply, bool head_request);

 private:
  friend bool send_file(const httplib::Request&, httplib::Response&, const std::string&, const std::string&);
  FileReplyCatcher* outer_;
  FrontFile file_;
};

}  // namespace tavelo
