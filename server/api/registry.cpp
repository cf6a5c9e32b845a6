/*
 * Keeps one process-wide list of resource families, each added when a `Family` object is
 * constructed. `register_all_routes` and `seed_demo` both walk a sorted copy of that list, by rank
 * and then by name. `seed_demo` builds a single `DemoContext` with both demo communities' ids, 0
 * when absent, and one password hash. It then runs each family's seed that has no seeded mark, in
 * a transaction of its own.
 */
#include "api/registry.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/crypto.hpp"
#include "db/comunidades_store.hpp"
#include "db/cuentas_store.hpp"
#include "db/semillas_store.hpp"

namespace tavelo {

namespace {

struct Entry {
  std::string name;
  RouteRegistrar routes;
  DemoSeeder seed;
  int rank;
};

// A function-local static is built on first call, so `Family` objects constructed during other
// files' static initialisation still find it ready.
std::vector<Entry>& families() {
  static std::vector<Entry> list;
  return list;
}

// Sorts a copy. Ranks 0 "cuentas", 100 "reservas" and 100 "perfil" come out as cuentas, perfil,
// reservas.
std::vector<Entry> ordered_families() {
  auto list = families();
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  return list;
}

// A community not found yet gives id 0.
int64_t community_by_cif(Db& db, const char* cif) { return find_community_by_cif(db, cif).value_or(0); }

}  // namespace

Family::Family(const char* name, RouteRegistrar routes, DemoSeeder seed, int rank) {
  families().push_back({name, routes, seed, rank});
}

void register_all_routes(Api& api) {
  for (const auto& f : ordered_families())
    if (f.routes) f.routes(api);
}

int64_t DemoContext::usuario(const std::string& email) const {
  auto cuenta = find_account_by_email(db, email);
  if (!cuenta) throw std::runtime_error("demo: no existe la cuenta " + email);
  return cuenta->id;
}

std::string demo_password() {
  // Unset or empty falls back to the default.
  const char* env = std::getenv("TAVELO_DEMO_PASSWORD");
  return env && *env ? env : "demo1234";
}

void seed_demo(Db& db, const ServerSettings& settings) {
  // One hash serves every demo account, made outside the writes: hashing is slow on purpose.
  DemoContext ctx{db, settings, community_by_cif(db, kDemoCif1), community_by_cif(db, kDemoCif2),
                  demo_seeded(db, "cuentas") ? std::string() : hash_password(demo_password())};
  for (const auto& f : ordered_families()) {
    if (!f.seed) continue;
    if (demo_seeded(db, f.name)) continue;
    // Seed and mark commit together: a failing seed leaves no mark, so a later run tries it again.
    db.transaction([&] {
      f.seed(ctx);
      mark_demo_seeded(db, f.name);
    });
  }
}

}  // namespace tavelo
