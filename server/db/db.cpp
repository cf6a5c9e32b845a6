#include "db/db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tavelo {

namespace {

std::atomic<uint64_t> next_db_id{1};

[[noreturn]] void fail(sqlite3* conn, const std::string& what) {
  throw DbError(what + ": " + (conn ? sqlite3_errmsg(conn) : "sin conexión"));
}

struct CachedStmt {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

// One per thread and database: the connection and its statement cache.
struct ThreadConn {
  sqlite3* conn = nullptr;
  std::unordered_map<std::string, std::unique_ptr<CachedStmt>> cache;
  ~ThreadConn() {
    for (auto& [sql, c] : cache) sqlite3_finalize(c->stmt);
    if (conn) sqlite3_close_v2(conn);
  }
};

thread_local std::unordered_map<uint64_t, std::unique_ptr<ThreadConn>> thread_conns;

sqlite3* open_connection(const std::string& path) {
  sqlite3* conn = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &conn, flags, nullptr) != SQLITE_OK) {
    std::string msg = conn ? sqlite3_errmsg(conn) : "open failed";
    if (conn) sqlite3_close_v2(conn);
    throw DbError("no se pudo abrir la base de datos " + path + ": " + msg);
  }
  sqlite3_busy_timeout(conn, 5000);
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL"}) {
    if (sqlite3_exec(conn, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) fail(conn, pragma);
  }
  return conn;
}

struct Family {
  std::string name;
  std::vector<std::string> steps;
  int rank;
};

std::vector<Family>& schema_registry() {
  static std::vector<Family> families;
  return families;
}

}  // namespace

// ---- Stmt ------------------------------------------------------------------

Stmt::Stmt(sqlite3* conn, sqlite3_stmt* stmt, bool* in_use)
    : conn_(conn), stmt_(stmt), in_use_(in_use), owned_(in_use == nullptr) {}

Stmt::Stmt(Stmt&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), in_use_(o.in_use_), owned_(o.owned_) {
  o.stmt_ = nullptr;
  o.in_use_ = nullptr;
}

Stmt::~Stmt() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  }
}

Stmt& Stmt::bind(int i, int64_t v) {
  if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) fail(conn_, "bind");
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(stmt_, i, v) != SQLITE_OK) fail(conn_, "bind");
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  if (sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    fail(conn_, "bind");
  return *this;
}
Stmt& Stmt::bind(int i, Null) {
  if (sqlite3_bind_null(stmt_, i) != SQLITE_OK) fail(conn_, "bind");
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(conn_, "step");
}

int Stmt::run() {
  while (step()) {
  }
  return sqlite3_changes(conn_);
}

bool Stmt::is_null(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
int64_t Stmt::int64(int c) const { return sqlite3_column_int64(stmt_, c); }
double Stmt::real(int c) const { return sqlite3_column_double(stmt_, c); }
std::string Stmt::text(int c) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
}
std::optional<std::string> Stmt::opt_text(int c) const {
  if (is_null(c)) return std::nullopt;
  return text(c);
}
std::optional<int64_t> Stmt::opt_int64(int c) const {
  if (is_null(c)) return std::nullopt;
  return int64(c);
}
std::optional<double> Stmt::opt_real(int c) const {
  if (is_null(c)) return std::nullopt;
  return real(c);
}

// ---- Db --------------------------------------------------------------------

Db::Db(std::string path) : path_(std::move(path)), id_(next_db_id++) {
  sqlite3* c = conn();
  if (sqlite3_exec(c, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(c, "journal_mode");
  run_migrations(*this);
}

Db::~Db() { thread_conns.erase(id_); }

sqlite3* Db::conn() {
  auto& slot = thread_conns[id_];
  if (!slot) {
    slot = std::make_unique<ThreadConn>();
    slot->conn = open_connection(path_);
  }
  return slot->conn;
}

Stmt Db::prepare(std::string_view sql) {
  sqlite3* c = conn();
  auto& tc = *thread_conns[id_];
  auto key = std::string(sql);
  auto it = tc.cache.find(key);
  if (it != tc.cache.end() && !it->second->in_use) {
    it->second->in_use = true;
    return Stmt(c, it->second->stmt, &it->second->in_use);
  }
  sqlite3_stmt* st = nullptr;
  bool cache_it = it == tc.cache.end();
  unsigned flags = cache_it ? SQLITE_PREPARE_PERSISTENT : 0;
  if (sqlite3_prepare_v3(c, sql.data(), static_cast<int>(sql.size()), flags, &st, nullptr) != SQLITE_OK)
    fail(c, "prepare");
  if (!cache_it) return Stmt(c, st, nullptr);  // the cached one is busy (nested use)
  auto entry = std::make_unique<CachedStmt>();
  entry->stmt = st;
  entry->in_use = true;
  bool* flag = &entry->in_use;
  tc.cache.emplace(std::move(key), std::move(entry));
  return Stmt(c, st, flag);
}

void Db::exec_script(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(conn(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw DbError("SQL: " + msg);
  }
}

int64_t Db::last_insert_id() { return sqlite3_last_insert_rowid(conn()); }

void Db::transaction(const std::function<void()>& work) {
  // Inside an open transaction the work simply joins it.
  if (!sqlite3_get_autocommit(conn())) return work();
  exec_script("BEGIN IMMEDIATE");
  try {
    work();
    exec_script("COMMIT");
  } catch (...) {
    sqlite3_exec(conn(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// ---- Migrations ------------------------------------------------------------

SchemaSteps::SchemaSteps(std::string family, std::vector<std::string> steps, int rank) {
  schema_registry().push_back({std::move(family), std::move(steps), rank});
}

void run_migrations(Db& db) {
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS esquema_versiones ("
      " familia TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  auto families = schema_registry();
  std::sort(families.begin(), families.end(), [](const Family& a, const Family& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  for (const auto& fam : families) {
    int64_t done = 0;
    {
      auto s = db.query("SELECT version FROM esquema_versiones WHERE familia = ?1", fam.name);
      if (s.step()) done = s.int64(0);
    }
    for (size_t i = static_cast<size_t>(done); i < fam.steps.size(); ++i) {
      db.transaction([&] {
        db.exec_script(fam.steps[i]);
        db.exec(
            "INSERT INTO esquema_versiones (familia, version) VALUES (?1, ?2)"
            " ON CONFLICT(familia) DO UPDATE SET version = excluded.version",
            fam.name, static_cast<int64_t>(i + 1));
      });
    }
  }
}

}  // namespace tavelo
