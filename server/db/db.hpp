// SQLite access: one connection per thread (WAL lets readers run side by side),
// cached prepared statements, bound parameters only, and per-family migrations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavelo {

struct Null {};
inline constexpr Null null_value{};

class Db;

// A prepared statement borrowed from the connection's cache; reset on destruction.
class Stmt {
 public:
  Stmt(sqlite3* conn, sqlite3_stmt* stmt, bool* in_use);
  Stmt(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::string_view value);
  Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Stmt& bind(int index, Null);
  template <typename T>
  Stmt& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, null_value);
  }

  // Advances to the next row; false when done.
  bool step();
  // Runs to completion (INSERT/UPDATE/DELETE); returns the number of changed rows.
  int run();

  bool is_null(int col) const;
  int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;

 private:
  sqlite3* conn_;
  sqlite3_stmt* stmt_;
  bool* in_use_;
  bool owned_;  // not from the cache: finalized on destruction
  friend class Db;
};

class Db {
 public:
  // Opens (creating if needed) the database file, sets WAL mode and runs the migrations.
  explicit Db(std::string path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // The calling thread's connection (foreign keys on, busy timeout set).
  sqlite3* conn();

  // Prepares (or reuses) a statement and binds the arguments to ?1, ?2, ...
  template <typename... Args>
  Stmt query(std::string_view sql, const Args&... args) {
    Stmt s = prepare(sql);
    int i = 1;
    (s.bind(i++, args), ...);
    return s;
  }

  // Runs a statement to completion; returns the number of changed rows.
  template <typename... Args>
  int exec(std::string_view sql, const Args&... args) {
    return query(sql, args...).run();
  }

  // Runs plain SQL without parameters (schema steps).
  void exec_script(const std::string& sql);

  int64_t last_insert_id();

  // Runs `work` inside BEGIN IMMEDIATE ... COMMIT; rolls back if it throws.
  // Nested calls join the outer transaction.
  void transaction(const std::function<void()>& work);

  const std::string& path() const { return path_; }

 private:
  Stmt prepare(std::string_view sql);
  std::string path_;
  uint64_t id_;
};

// Thrown on SQLite failures; the HTTP layer answers 500 with a generic message.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- Migrations -----------------------------------------------------------
// Each family declares its own ordered schema steps in its store file:
//   static const SchemaSteps schema("incidencias", {"CREATE TABLE ...", "ALTER TABLE ..."});
// Steps are applied once, in order, and recorded in `esquema_versiones`.
// Never edit a step that has shipped: append a new one.
struct SchemaSteps {
  SchemaSteps(std::string family, std::vector<std::string> steps, int rank = 100);
};

// Applies every pending step of every family (rank, then family name), then gives AUTOINCREMENT
// to every table whose `id` would otherwise be handed out again after a delete.
void run_migrations(Db& db);

}  // namespace tavelo
