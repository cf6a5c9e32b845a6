// The list of resource families. A family joins the server with one line in its
// own file under server/api/:
//
//   static const Family family{"incidencias", register_incidencias_routes, seed_incidencias_demo};
//
// Routes are registered, and demo data seeded, family by family (rank, then name).
#pragma once

#include <cstdint>
#include <string>

#include "http/api.hpp"

namespace tavelo {

// What a family's demo seed gets: the two demo communities and their users.
struct DemoContext {
  Db& db;
  const ServerSettings& settings;
  int64_t comunidad1 = 0;  // the main demo community
  int64_t comunidad2 = 0;  // the second one, with its own admin
  // The demo password's (TAVELO_DEMO_PASSWORD) hash, made before the seeds' writes; empty once
  // the accounts are seeded.
  std::string password_hash;

  // Id of a seeded account by its e-mail (e.g. "vecino1@demo.test"); throws if absent.
  int64_t usuario(const std::string& email) const;
};

// The demo communities are found again by their tax numbers on a later start.
inline constexpr const char* kDemoCif1 = "H28000001";
inline constexpr const char* kDemoCif2 = "H28000002";

using RouteRegistrar = void (*)(Api&);
using DemoSeeder = void (*)(DemoContext&);

struct Family {
  // rank orders families whose seed needs another's records; the accounts family is 0.
  Family(const char* name, RouteRegistrar routes, DemoSeeder seed = nullptr, int rank = 100);
};

void register_all_routes(Api& api);

// Runs each family's demo seed once per database (recorded in `semillas_demo`),
// so seeding twice changes nothing.
void seed_demo(Db& db, const ServerSettings& settings);

// The demo password: TAVELO_DEMO_PASSWORD, or the documented default.
std::string demo_password();

}  // namespace tavelo
