// A table has one owner: the store whose file declares its schema steps and holds every statement
// on it. Other stores and the routes reach its rows through the owner's calls, so a column changes
// in one file; a route holds no SQL at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "db/db.hpp"
#include "server_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The source with adjacent string literals joined, so that a statement split over lines reads whole.
std::string joined_source(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  static const std::regex split(R"re("\s*\n\s*")re");
  return std::regex_replace(text.str(), split, "");
}

// Every source and header of the back end, by its path under server/.
std::map<std::string, std::string> server_sources() {
  const fs::path root = fs::path(TAVELO_SOURCE_DIR) / "server";
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& file = entry.path();
    if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".hpp")) continue;
    out[fs::relative(file, root).generic_string()] = joined_source(file);
  }
  return out;
}

// For each table a statement names (after FROM, JOIN, INTO, UPDATE, TABLE or an index's ON),
// the files that name it.
std::map<std::string, std::set<std::string>> tables_named_by_file() {
  static const std::regex named(R"re(\b(?:FROM|JOIN|INTO|UPDATE|TABLE|ON)\s+"?([a-z_]+))re");
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [relative, text] : server_sources()) {
    for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
      out[(*m)[1].str()].insert(relative);
  }
  return out;
}

}  // namespace

TEST(Ownership, EveryTableIsNamedByItsOwnerAlone) {
  tavelo_test::TestServer server(false);
  tavelo::Db db(server.data_dir() + "/tavelo.db");
  const auto tables = tavelo::rows(
      db.query("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
      [](const tavelo::Stmt& s) { return s.text(0); });
  ASSERT_GT(tables.size(), 20u);

  const auto named = tables_named_by_file();
  for (const auto& table : tables) {
    auto it = named.find(table);
    ASSERT_NE(it, named.end()) << table << " is named by no file";
    const std::set<std::string>& files = it->second;
    std::string list;
    for (const auto& f : files) list += " " + f;
    EXPECT_EQ(files.size(), 1u) << table << " is named by:" << list;
    for (const auto& f : files)
      EXPECT_TRUE(f.rfind("api/", 0) != 0 && f.rfind("http/", 0) != 0)
          << "the route or HTTP layer " << f << " names " << table;
  }
}

// A statement built from table names found at run time escapes the check above, so the schema is
// read in one place only, the database layer that runs the migrations.
TEST(Ownership, OnlyTheDatabaseLayerReadsTheSchema) {
  static const std::regex schema(R"re(\b(sqlite_schema|sqlite_master|pragma_table_info|pragma_table_list)\b)re");
  for (const auto& [relative, text] : server_sources()) {
    if (relative != "db/db.cpp") {
      EXPECT_FALSE(std::regex_search(text, schema)) << relative << " reads the schema";
    }
  }
}

// Stores raise their own refusals and the routes turn them into replies: the database and core
// layers include nothing from HTTP or the routes.
TEST(Ownership, StoresAndHelpersIncludeNothingFromHttpOrRoutes) {
  static const std::regex include(R"re(#include\s+"((?:http|api)/[^"]+)")re");
  for (const auto& [relative, text] : server_sources()) {
    if (relative.rfind("db/", 0) != 0 && relative.rfind("core/", 0) != 0) continue;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, include)) << relative << " includes " << m[1];
  }
}
