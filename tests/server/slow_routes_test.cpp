// Which routes are slow is declared once, on the route: the front sends those to the
// worker pool, and the reverse proxy's rate limit must list exactly the same ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/registry.hpp"
#include "http/api.hpp"

namespace tavelo_test {
namespace {

struct RegisteredApi {
  std::string dir;
  httplib::Server server;
  std::unique_ptr<tavelo::Db> db;
  tavelo::ServerSettings settings;
  std::unique_ptr<tavelo::Api> api;

  RegisteredApi() {
    char tmpl[] = "/tmp/tavelo-slow-routes-XXXXXX";
    dir = ::mkdtemp(tmpl);
    db = std::make_unique<tavelo::Db>(dir + "/tavelo.db");
    settings.page_origins = {"http://tavelo.localhost:18470"};
    api = std::make_unique<tavelo::Api>(server, *db, settings);
    tavelo::register_all_routes(*api);
  }
  ~RegisteredApi() {
    api.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(SlowRoutes, TheProxyRateLimitsExactlyTheRoutesDeclaredSlow) {
  RegisteredApi r;
  std::set<std::string> declared;
  for (const auto& route : r.api->slow_routes()) declared.insert(route.method + " " + route.pattern);

  std::ifstream in(std::string(TAVELO_SOURCE_DIR) + "/deploy/nginx/tavelo.conf");
  ASSERT_TRUE(in);
  std::stringstream conf;
  conf << in.rdbuf();
  // The entries of the map that keys the rate limit: "~^METHOD /path$" $binary_remote_addr;
  static const std::regex entry(R"re("~\^([A-Z]+) ([^"]+)\$" \$binary_remote_addr;)re");
  std::set<std::string> limited;
  std::string text = conf.str();
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
    limited.insert((*it)[1].str() + " " + (*it)[2].str());

  std::string expected;
  for (const auto& d : declared) expected += "    \"~^" + d + "$\" $binary_remote_addr;\n";
  EXPECT_EQ(limited, declared) << "the map in deploy/nginx/tavelo.conf should read:\n" << expected;
}

TEST(SlowRoutes, ARequestIsMatchedByMethodAndWholePath) {
  RegisteredApi r;
  struct Case {
    const char* method;
    const char* path;
    bool slow;
  } cases[] = {
      {"POST", "/api/auth/login", true},
      {"PUT", "/api/auth/perfil/password", true},
      {"PUT", "/api/auth/perfil/%70assword", true},  // the route runs for it too
      {"POST", "/api/auth/%u006Cogin", true},        // and for the router's other escape
      {"POST", "/api/master/comunidades", true},
      {"GET", "/api/master/comunidades", false},
      {"GET", "/api/auth/me", false},
      {"POST", "/api/auth/logout", false},
      {"POST", "/api/auth/login/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.api->is_slow(c.method, c.path), c.slow) << c.method << ' ' << c.path;
}

}  // namespace
}  // namespace tavelo_test
