// Which families' demo data a database has (table `semillas_demo`, owned here): each family's
// demo seed runs once per database.
#pragma once

#include <string>

#include "db/db.hpp"

namespace tavelo {

bool demo_seeded(Db& db, const std::string& familia);
void mark_demo_seeded(Db& db, const std::string& familia);

}  // namespace tavelo
