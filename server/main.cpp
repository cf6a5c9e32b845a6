// tavelo-server: the community platform's REST back end.
//   --listen HOST:PORT     default 127.0.0.1:8787 (port 0 picks a free one)
//   --data DIR             database, uploads and outbox; default $TAVELO_DATA, else a per-user
//                          data folder
//   --page-origin URL      repeatable; origins allowed by CORS, the first builds links to the page
//   --seed-demo            add the demo communities and accounts (once)
//   --behind-proxy         the client's address comes from the proxy's X-Real-IP (deploy/nginx)
//   --orphan-age SECONDS   uploads no record names are removed at start once this old (default 3600)
//   --help                 the usage, on stdout
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "api/registry.hpp"
#include "core/crypto.hpp"
#include "http/request_log.hpp"
#include "http/server.hpp"
#include "http/uploads.hpp"

namespace {

struct Options {
  tavelo::ServerSettings settings;
  bool seed_demo = false;
  long orphan_age = 3600;  // seconds an unnamed upload is kept (a record may still be on its way)
};

constexpr const char* kUsage =
    "usage: tavelo-server [--listen HOST:PORT] [--data DIR] [--page-origin URL]... [--seed-demo]"
    " [--behind-proxy] [--orphan-age SECONDS]\n";

[[noreturn]] void usage_error(const std::string& msg) {
  std::cerr << "tavelo-server: " << msg << "\n" << kUsage;
  std::exit(2);
}

std::string default_data_dir() {
  if (const char* chosen = std::getenv("TAVELO_DATA"); chosen && *chosen) return chosen;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/tavelo-server";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/tavelo-server";
  return "tavelo-data";
}

void make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
  }
  struct stat st {};
  // Not a usage error: the options were right, the folder is not.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "tavelo-server: cannot create folder " << path << std::endl;
    std::exit(1);
  }
}

Options parse_options(int argc, char** argv) {
  Options o;
  std::string listen = "127.0.0.1:8787";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (a == "--listen") listen = value();
    else if (a == "--data") o.settings.data_dir = value();
    else if (a == "--page-origin") {
      std::string origin = value();
      while (!origin.empty() && origin.back() == '/') origin.pop_back();
      o.settings.page_origins.push_back(origin);
    } else if (a == "--seed-demo") o.seed_demo = true;
    else if (a == "--behind-proxy") o.settings.behind_proxy = true;
    else if (a == "--orphan-age") {
      try {
        o.orphan_age = std::stol(value());
      } catch (...) {
        usage_error("--orphan-age wants seconds");
      }
      if (o.orphan_age < 0) usage_error("--orphan-age wants seconds");
    } else usage_error("unknown option " + a);
  }
  auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) usage_error("--listen wants HOST:PORT");
  o.settings.listen_host = listen.substr(0, colon);
  try {
    o.settings.port = std::stoi(listen.substr(colon + 1));
  } catch (...) {
    usage_error("bad port in --listen");
  }
  if (o.settings.port < 0 || o.settings.port > 65535) usage_error("bad port in --listen");
  if (o.settings.page_origins.empty()) o.settings.page_origins.push_back("http://tavelo.localhost:18470");
  if (o.settings.data_dir.empty()) o.settings.data_dir = default_data_dir();
  o.settings.uploads_dir = o.settings.data_dir + "/uploads";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts = parse_options(argc, argv);
  tavelo::ServerSettings& settings = opts.settings;
  ::umask(077);
  make_dirs(settings.data_dir);
  make_dirs(settings.uploads_dir);
  try {
    tavelo::init_crypto();
    tavelo::Db db(settings.data_dir + "/tavelo.db");
    if (opts.seed_demo) tavelo::seed_demo(db, settings);
    if (size_t n = tavelo::sweep_orphan_uploads(db, settings, std::chrono::seconds(opts.orphan_age)))
      std::cout << "tavelo-server: removed " << n << " orphan upload" << (n == 1 ? "" : "s") << std::endl;

    const std::string log_path = std::filesystem::absolute(settings.data_dir + "/requests.log").string();
    tavelo::open_request_log(log_path);
    std::cout << "tavelo-server: request log in " << log_path << std::endl;

    tavelo::HttpServer server;
    tavelo::Api api(server, db, settings);
    tavelo::configure_server(server, api);
    tavelo::register_all_routes(api);
    return tavelo::serve(server, api, settings);
  } catch (const std::exception& e) {
    std::cerr << "tavelo-server: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
