#include "api/registry.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tavelo {

namespace {

struct Entry {
  std::string name;
  RouteRegistrar routes;
  DemoSeeder seed;
  int rank;
};

std::vector<Entry>& families() {
  static std::vector<Entry> list;
  return list;
}

std::vector<Entry> ordered_families() {
  auto list = families();
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  return list;
}

const SchemaSteps seed_schema("semillas_demo", {"CREATE TABLE semillas_demo (familia TEXT PRIMARY KEY, fecha TEXT NOT NULL)"}, 0);

int64_t community_by_cif(Db& db, const char* cif) {
  auto s = db.query("SELECT id FROM comunidades WHERE cif = ?1", cif);
  return s.step() ? s.int64(0) : 0;
}

}  // namespace

Family::Family(const char* name, RouteRegistrar routes, DemoSeeder seed, int rank) {
  families().push_back({name, routes, seed, rank});
}

void register_all_routes(Api& api) {
  for (const auto& f : ordered_families())
    if (f.routes) f.routes(api);
}

int64_t DemoContext::usuario(const std::string& email) const {
  auto s = db.query("SELECT id FROM usuarios WHERE email = ?1 COLLATE NOCASE", email);
  if (!s.step()) throw std::runtime_error("demo: no existe la cuenta " + email);
  return s.int64(0);
}

std::string demo_password() {
  const char* env = std::getenv("TAVELO_DEMO_PASSWORD");
  return env && *env ? env : "demo1234";
}

void seed_demo(Db& db, const ServerSettings& settings) {
  DemoContext ctx{db, settings, community_by_cif(db, kDemoCif1), community_by_cif(db, kDemoCif2), demo_password()};
  for (const auto& f : ordered_families()) {
    if (!f.seed) continue;
    {
      auto done = db.query("SELECT 1 FROM semillas_demo WHERE familia = ?1", f.name);
      if (done.step()) continue;
    }
    db.transaction([&] {
      f.seed(ctx);
      db.exec("INSERT INTO semillas_demo (familia, fecha) VALUES (?1, datetime('now'))", f.name);
    });
  }
}

}  // namespace tavelo
