#pragma once
// The fixed local origin the window shows: plain http under the special-use name localhost, so
// the page is a secure context. The port is part of the page's storage key: changing it loses
// every user's sign-in.

#include <cstdint>
#include <string>

namespace tavelo {

struct LocalOrigin {
  std::string host = "tavelo.localhost";
  std::uint16_t port = 18470;

  std::string host_header() const { return host + ":" + std::to_string(port); }
  std::string origin() const { return "http://" + host_header(); }
  std::string start_address() const { return origin() + "/"; }
};

}  // namespace tavelo
