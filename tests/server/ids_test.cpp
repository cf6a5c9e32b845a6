// Record ids are never handed out twice: a database written before that rule is converted at
// start-up keeping every row, id, index, trigger and foreign key; a new one starts converted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace {

namespace fs = std::filesystem;

// The tables whose ids the page holds on to (cards, rows, selectors), parents before children.
const std::vector<std::string> kPageIdTables = {
    "comunidades", "usuarios", "avisos", "consultas", "anuncios", "votaciones", "votacion_opciones",
    "votacion_comentarios", "documentos", "incidencias", "instalaciones", "reservas", "facturas", "actividad_log"};

class Raw {
 public:
  explicit Raw(const std::string& path) {
    if (sqlite3_open(path.c_str(), &conn_) != SQLITE_OK) ADD_FAILURE() << "open " << path;
  }
  ~Raw() { sqlite3_close(conn_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << (err ? err : "error") << " in " << sql.substr(0, 200);
      sqlite3_free(err);
    }
  }

  // Every row of the query, its columns joined with '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(conn_) << " in " << sql;
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        if (i) row += '|';
        row += p ? p : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }

  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? "" : r[0];
  }

 private:
  sqlite3* conn_ = nullptr;
};

// What a migration must keep: per table its rows (over the columns it had), its foreign keys,
// and every index and trigger with its statement.
struct Snapshot {
  std::map<std::string, std::vector<std::string>> columns;
  std::map<std::string, std::vector<std::string>> data;
  std::map<std::string, std::set<std::string>> foreign_keys;
  std::map<std::string, std::string> dependents;
  std::string full;  // everything, schema text and sequences included
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> user_tables(Raw& db) {
  return db.rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name");
}

std::vector<std::string> table_rows(Raw& db, const std::string& table, const std::vector<std::string>& columns) {
  std::string select;
  for (const auto& c : columns) select += (select.empty() ? "quote(\"" : " || ',' || quote(\"") + c + "\")";
  return sorted(db.rows("SELECT " + select + " FROM \"" + table + "\""));
}

Snapshot snapshot(const std::string& path) {
  Raw db(path);
  Snapshot s;
  for (const auto& t : user_tables(db)) {
    s.columns[t] = db.rows("SELECT name FROM pragma_table_info('" + t + "') ORDER BY cid");
    s.data[t] = table_rows(db, t, s.columns[t]);
    for (const auto& fk : db.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('" + t + "')"))
      s.foreign_keys[t].insert(fk);
  }
  for (const auto& row : db.rows("SELECT name || '|' || sql FROM sqlite_schema WHERE type IN ('index', 'trigger')"
                                 " AND sql IS NOT NULL")) {
    auto bar = row.find('|');
    s.dependents[row.substr(0, bar)] = row.substr(bar + 1);
  }
  std::ostringstream full;
  for (const auto& r : db.rows("SELECT type, name, sql FROM sqlite_schema ORDER BY type, name")) full << r << '\n';
  for (const auto& [t, rows] : s.data)
    for (const auto& r : rows) full << t << ':' << r << '\n';
  if (!db.one("SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'").empty())
    for (const auto& r : db.rows("SELECT name, seq FROM sqlite_sequence ORDER BY name")) full << r << '\n';
  s.full = full.str();
  return s;
}

// Tables whose `id` is the rowid alias, with whether their statement asks for AUTOINCREMENT.
std::map<std::string, bool> id_tables(const std::string& path) {
  Raw db(path);
  std::map<std::string, bool> out;
  for (const auto& t : user_tables(db)) {
    if (db.one("SELECT pk || '|' || upper(type) FROM pragma_table_info('" + t + "') WHERE name = 'id'") != "1|INTEGER")
      continue;
    std::string sql = db.one("SELECT sql FROM sqlite_schema WHERE name = '" + t + "'");
    if (sql.find("WITHOUT ROWID") != std::string::npos) continue;
    out[t] = sql.find("AUTOINCREMENT") != std::string::npos;
  }
  return out;
}

void expect_no_table_reuses_ids(const std::string& path) {
  auto tables = id_tables(path);
  for (const auto& t : kPageIdTables) EXPECT_TRUE(tables.count(t)) << t << " has no integer id";
  for (const auto& [t, autoincrement] : tables) EXPECT_TRUE(autoincrement) << t << " may hand an id out again";
}

// The same rows over the columns each table had (later steps may add columns, and record
// themselves in esquema_versiones), the same foreign keys, indexes and triggers.
void expect_everything_kept(const std::string& path, const Snapshot& before, const Snapshot& after) {
  Raw db(path);
  EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
  EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
  for (const auto& [t, columns] : before.columns) {
    ASSERT_TRUE(after.columns.count(t)) << t;
    if (t == "esquema_versiones") continue;
    EXPECT_EQ(table_rows(db, t, columns), before.data.at(t)) << t;
  }
  for (const auto& [t, fks] : before.foreign_keys)
    for (const auto& fk : fks) EXPECT_TRUE(after.foreign_keys.at(t).count(fk)) << t << ": " << fk;
  for (const auto& [name, sql] : before.dependents) {
    ASSERT_TRUE(after.dependents.count(name)) << name;
    EXPECT_EQ(after.dependents.at(name), sql) << name;
  }
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavelo-ids-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// A database the previous release wrote, before ids were kept from reuse, with rows in every table.
void write_todays_database(const std::string& path) {
  std::ifstream in(std::string(TAVELO_SERVER_FIXTURES) + "/release_anterior.sql");
  std::stringstream sql;
  sql << in.rdbuf();
  ASSERT_FALSE(sql.str().empty());
  Raw(path).exec(sql.str());
}

}  // namespace

TEST(Ids, TodaysDatabaseIsConvertedKeepingEveryRowIdIndexAndTrigger) {
  TempDir dir;
  const std::string path = dir.file("tavelo.db");
  write_todays_database(path);
  const Snapshot before = snapshot(path);
  ASSERT_FALSE(before.data.at("avisos").empty());
  ASSERT_FALSE(id_tables(path).at("avisos")) << "the fixture must be in the old schema";

  { tavelo::Db db(path); }
  expect_no_table_reuses_ids(path);
  const Snapshot after = snapshot(path);
  expect_everything_kept(path, before, after);

  // Running it again changes nothing.
  { tavelo::Db db(path); }
  EXPECT_EQ(snapshot(path).full, after.full);

  // The newest row of every table goes and a new one comes: it gets a fresh id, and the
  // triggers kept still fire. Children first, so that no cascade empties them.
  tavelo::Db db(path);
  const std::string version_before = Raw(path).one("SELECT version FROM actividad_log_version WHERE comunidad_id = 1");
  for (auto it = kPageIdTables.rbegin(); it != kPageIdTables.rend(); ++it) {
    const std::string& t = *it;
    SCOPED_TRACE(t);
    Raw raw(path);
    const std::string newest = raw.one("SELECT max(id) FROM \"" + t + "\"");
    ASSERT_NE(newest, "NULL");
    const auto max_id = std::stoll(newest);
    std::string columns;
    for (const auto& c : before.columns.at(t))
      if (c != "id") columns += (columns.empty() ? "\"" : ", \"") + c + "\"";
    db.exec_script("CREATE TEMP TABLE fila AS SELECT * FROM \"" + t + "\" WHERE id = " + std::to_string(max_id) +
                   "; DELETE FROM \"" + t + "\" WHERE id = " + std::to_string(max_id) + "; INSERT INTO \"" + t +
                   "\" (" + columns + ") SELECT " + columns + " FROM temp.fila; DROP TABLE temp.fila;");
    EXPECT_GT(db.last_insert_id(), max_id);
  }
  EXPECT_NE(Raw(path).one("SELECT version FROM actividad_log_version WHERE comunidad_id = 1"), version_before);
}

// Shipped steps keep their text and their place (a table's owner may declare its part of another
// family's step): a database that ran them long ago ends with the schema a new one starts with.
TEST(Ids, TodaysDatabaseEndsWithTheSchemaOfANewOne) {
  TempDir dir;
  const std::string old_path = dir.file("antigua.db"), new_path = dir.file("nueva.db");
  write_todays_database(old_path);
  { tavelo::Db db(old_path); }
  { tavelo::Db db(new_path); }
  const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";
  EXPECT_EQ(Raw(old_path).rows(schema), Raw(new_path).rows(schema));
  const std::string versions = "SELECT familia, version FROM esquema_versiones ORDER BY familia";
  EXPECT_EQ(Raw(old_path).rows(versions), Raw(new_path).rows(versions));
}

TEST(Ids, ANewDatabaseNeverReusesIds) {
  TempDir dir;
  const std::string path = dir.file("tavelo.db");
  { tavelo::Db db(path); }
  expect_no_table_reuses_ids(path);
  const std::string schema = snapshot(path).full;
  { tavelo::Db db(path); }
  EXPECT_EQ(snapshot(path).full, schema);
}

TEST(Ids, AConversionThatFailsHalfwayConvertsNothing) {
  TempDir dir;
  const std::string path = dir.file("tavelo.db");
  write_todays_database(path);
  // Sorted after every other table, and declared in a form the conversion does not rewrite.
  Raw(path).exec("CREATE TABLE zz_rara (id INTEGER, nombre TEXT, PRIMARY KEY (id)); INSERT INTO zz_rara VALUES (1, 'x');");
  const Snapshot before = snapshot(path);
  EXPECT_THROW(tavelo::Db db(path), tavelo::DbError);
  for (const auto& [t, autoincrement] : id_tables(path)) EXPECT_FALSE(autoincrement) << t;
  expect_everything_kept(path, before, snapshot(path));
}
