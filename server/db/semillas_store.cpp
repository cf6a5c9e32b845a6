/*
 * Records per family that its demo data was loaded, stamped with SQLite's current time; familia is
 * the primary key, so a family has at most one row.
 */
#include "db/semillas_store.hpp"

namespace tavelo {

namespace {
const SchemaSteps schema("semillas_demo", {"CREATE TABLE semillas_demo (familia TEXT PRIMARY KEY, fecha TEXT NOT NULL)"}, 0);
}  // namespace

bool demo_seeded(Db& db, const std::string& familia) {
  return db.query("SELECT 1 FROM semillas_demo WHERE familia = ?1", familia).step();
}

void mark_demo_seeded(Db& db, const std::string& familia) {
  db.exec("INSERT INTO semillas_demo (familia, fecha) VALUES (?1, datetime('now'))", familia);
}

}  // namespace tavelo
