// SQLite access: one connection per thread (WAL lets readers run side by side),
// cached prepared statements, bound parameters only, and per-family migrations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
  // A list of ids, as a JSON array: the statement reads it with `IN (SELECT value FROM json_each(?N))`.
  Stmt& bind(int index, const std::vector<int64_t>& ids);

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
  // Frees what the calling thread's connections cache and need not keep (pages read for a large
  // list), so a build's memory goes back with it.
  static void release_thread_caches();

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

// A store's refusal of what it was asked (an invoice that is not pending, a date past the
// calendar): the caller's request is at fault, not the server. The route guard answers it with
// the status of its kind and its message; stores raise it without knowing about HTTP.
struct StoreRefusal : std::runtime_error {
  enum class Kind { invalid, not_found, conflict };
  StoreRefusal(Kind k, const std::string& mensaje) : std::runtime_error(mensaje), kind(k) {}
  Kind kind;
};

// The database cannot be had for now, through no fault of the request: the same call succeeds
// a moment later, so the HTTP layer answers 503 with Retry-After.
struct DbUnavailable : DbError {
  using DbError::DbError;
};

// The process ran out of file descriptors opening the database or its WAL (they free up as
// connections close).
struct DbShortOfFiles : DbUnavailable {
  using DbUnavailable::DbUnavailable;
};

// Another writer held the database's lock past the busy timeout.
struct DbBusy : DbUnavailable {
  using DbUnavailable::DbUnavailable;
};

// Every row of the statement, each made by `read` (a function of the statement on that row):
//   return rows(db.query("SELECT ... WHERE comunidad_id = ?1", comunidad_id), read_incidencia);
template <typename Read>
auto rows(Stmt s, Read read) {
  std::vector<std::decay_t<std::invoke_result_t<Read&, const Stmt&>>> out;
  while (s.step()) out.push_back(read(std::as_const(s)));
  return out;
}

// The first row, made by `read`; none when the statement gives no row.
template <typename Read>
auto row(Stmt s, Read read) -> std::optional<std::decay_t<std::invoke_result_t<Read&, const Stmt&>>> {
  if (!s.step()) return std::nullopt;
  return read(std::as_const(s));
}

// The first of a list; none when it is empty.
template <typename T>
std::optional<T> first(std::vector<T> list) {
  if (list.empty()) return std::nullopt;
  return std::move(list.front());
}

// ---- Migrations -----------------------------------------------------------
// A table has one owner: the store that declares its schema steps (CREATE, ALTER, its indexes
// and triggers), in its own file, as a family:
//   static const SchemaSteps schema("incidencias", {"CREATE TABLE ...", "ALTER TABLE ..."});
// Steps are applied once, in order, and recorded per family in `esquema_versiones`; families
// run by rank, then name. Never edit a step that has shipped, nor rename its family: append a
// new step.
// A step is SQL, and may go on in code where SQL alone cannot do its work (a value only the
// store's own functions can work out); both run in the step's one transaction.
struct SchemaStep {
  SchemaStep(const char* sql) : sql(sql) {}  // NOLINT: a plain SQL step reads as its text
  SchemaStep(std::string sql) : sql(std::move(sql)) {}  // NOLINT
  SchemaStep(std::string sql, std::function<void(Db&)> then) : sql(std::move(sql)), then(std::move(then)) {}
  std::string sql;
  std::function<void(Db&)> then;
};

struct SchemaSteps {
  SchemaSteps(std::string family, std::vector<SchemaStep> steps, int rank = 100);
};

// The owner's share of a step that shipped in another family, from before its table had one
// owner (a step that created it beside that family's tables). The step runs its part first,
// then its own text, in one transaction as it always did: every database, of whatever version,
// goes through the same statements in the same order and keeps the same record. One part per
// step at most.
struct SchemaPart {
  SchemaPart(std::string family, int step, std::string sql);
};

// Work a store repeats at every start, after every step: rows written since by a release that
// knew nothing of a column (a rollback, then this release again) get what its step gave the
// rows it found. It must change nothing the second time, and cost one indexed look when no row
// is missing anything. Runs in its own transaction.
struct StartupFill {
  StartupFill(std::string family, std::function<void(Db&)> fill);
};

// Applies every pending step of every family, then gives AUTOINCREMENT to every table whose
// `id` would otherwise be handed out again after a delete, then runs every StartupFill. In a
// database written before, such a table's next id is taken `kIdMargin` past its highest: ids
// deleted at its top (which a page opened before may still hold) are not handed out again.
inline constexpr int64_t kIdMargin = 1'000'000;
void run_migrations(Db& db);

// Schema SQL for a table `version_table` (comunidad_id, version) whose row for a community moves
// with every insert, delete or update (of the listed columns, or of any when `update_of` is
// empty) of `table` in that community: readers keep what they built until it moves. The row's
// community is its `community_column` (`id` for the communities themselves).
std::string version_triggers(const std::string& table, const std::string& version_table,
                             const std::string& update_of, const std::string& community_column = "comunidad_id");

}  // namespace tavelo
