#include "db/db.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <unordered_map>

namespace tavelo {

namespace {

std::atomic<uint64_t> next_db_id{1};

bool short_of_files(sqlite3* conn) {
  if (!conn) return false;
  int primary = sqlite3_extended_errcode(conn) & 0xff;
  int err = sqlite3_system_errno(conn);
  return (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && (err == EMFILE || err == ENFILE);
}

// SQLite's memory statistics put every allocation of every thread behind one mutex; nothing
// here reads them. Set before the library starts (static start-up, ahead of any connection).
const bool memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The error SQLite reported on `conn`, as the exception that tells the caller what it means.
[[noreturn]] void throw_error(sqlite3* conn, const std::string& msg) {
  if (short_of_files(conn)) throw DbShortOfFiles(msg);
  const int primary = conn ? sqlite3_extended_errcode(conn) & 0xff : SQLITE_OK;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw DbBusy(msg);
  throw DbError(msg);
}

[[noreturn]] void fail(sqlite3* conn, const std::string& what) {
  throw_error(conn, what + ": " + (conn ? sqlite3_errmsg(conn) : "sin conexión"));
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
  // A connection that failed half-way is closed before the error leaves: nothing
  // half-open is kept or leaked.
  auto give_up = [&](const std::string& what) {
    std::string msg = what + ": " + (conn ? sqlite3_errmsg(conn) : "open failed");
    bool short_files = short_of_files(conn);
    if (conn) sqlite3_close_v2(conn);
    if (short_files) throw DbShortOfFiles(msg);
    throw DbError(msg);
  };
  if (sqlite3_open_v2(path.c_str(), &conn, flags, nullptr) != SQLITE_OK)
    give_up("no se pudo abrir la base de datos " + path);
  sqlite3_busy_timeout(conn, 5000);
  // FULL: a commit is on disk (its WAL frames synced) before the reply that acknowledges it;
  // NORMAL would survive a crash of the program but may lose the last commits on power loss.
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL"}) {
    if (sqlite3_exec(conn, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) give_up(pragma);
  }
  return conn;
}

struct Family {
  std::string name;
  std::vector<SchemaStep> steps;
  int rank;
};

std::vector<Family>& schema_registry() {
  static std::vector<Family> families;
  return families;
}

struct Part {
  std::string family;
  int step;
  std::string sql;
};

std::vector<Part>& part_registry() {
  static std::vector<Part> parts;
  return parts;
}

struct Fill {
  std::string family;
  std::function<void(Db&)> fill;
};

std::vector<Fill>& fill_registry() {
  static std::vector<Fill> fills;
  return fills;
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
Stmt& Stmt::bind(int i, const std::vector<int64_t>& ids) {
  std::string json = "[";
  for (size_t k = 0; k < ids.size(); ++k) {
    if (k > 0) json += ',';
    json += std::to_string(ids[k]);
  }
  json += ']';
  return bind(i, json);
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

// ---- Db --------------------------------------------------------------------

Db::Db(std::string path) : path_(std::move(path)), id_(next_db_id++) {
  sqlite3* c = conn();
  if (sqlite3_exec(c, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(c, "journal_mode");
  run_migrations(*this);
}

Db::~Db() { thread_conns.erase(id_); }

sqlite3* Db::conn() {
  auto it = thread_conns.find(id_);
  if (it != thread_conns.end()) return it->second->conn;
  // Opened first, kept only once open: a failed open (say, no descriptor left) is
  // tried again on the thread's next request instead of leaving it without one.
  auto fresh = std::make_unique<ThreadConn>();
  fresh->conn = open_connection(path_);
  return thread_conns.emplace(id_, std::move(fresh)).first->second->conn;
}

void Db::release_thread_caches() {
  for (auto& [id, tc] : thread_conns) sqlite3_db_release_memory(tc->conn);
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
  sqlite3* c = conn();
  if (sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw_error(c, "SQL: " + msg);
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

SchemaSteps::SchemaSteps(std::string family, std::vector<SchemaStep> steps, int rank) {
  schema_registry().push_back({std::move(family), std::move(steps), rank});
}

SchemaPart::SchemaPart(std::string family, int step, std::string sql) {
  part_registry().push_back({std::move(family), step, std::move(sql)});
}

StartupFill::StartupFill(std::string family, std::function<void(Db&)> fill) {
  fill_registry().push_back({std::move(family), std::move(fill)});
}

namespace {

// Tables whose `id` is the plain rowid alias: SQLite hands the highest id out again once its
// row is deleted.
std::vector<std::string> tables_reusing_ids(Db& db) {
  return rows(db.query("SELECT t.name FROM sqlite_schema t JOIN pragma_table_info(t.name) c ON c.name = 'id'"
                       " WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                       " AND c.pk = 1 AND upper(c.type) = 'INTEGER'"
                       " AND NOT EXISTS (SELECT 1 FROM pragma_table_info(t.name) k WHERE k.pk > 1)"
                       " AND t.sql NOT LIKE '%WITHOUT ROWID%' AND t.sql NOT LIKE '%AUTOINCREMENT%'"
                       " ORDER BY t.name"),
              [](const Stmt& s) { return s.text(0); });
}

int64_t foreign_key_faults(Db& db) {
  int64_t n = 0;
  auto s = db.query("PRAGMA foreign_key_check");
  while (s.step()) ++n;
  return n;
}

// Rebuilds the table under its own CREATE statement with AUTOINCREMENT added to `id`, keeping
// every row and id, and its indexes and triggers; the sequence starts `margin` past the highest
// id kept.
void rebuild_with_autoincrement(Db& db, const std::string& table, int64_t margin) {
  auto text = [](const Stmt& s) { return s.text(0); };
  auto found = row(db.query("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1", table), text);
  if (!found) throw DbError("no existe la tabla " + table);
  std::string create = *found;
  // Indexes first, then triggers; the ones SQLite makes for UNIQUE come back with the table.
  const auto dependents = rows(
      db.query("SELECT sql FROM sqlite_schema WHERE tbl_name = ?1 AND type IN ('index', 'trigger') AND sql IS NOT NULL"
               " ORDER BY type, name",
               table),
      text);
  static const std::regex id_column(R"(([(,]\s*"?id"?\s+INTEGER\s+PRIMARY\s+KEY)\b)", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(create, m, id_column)) throw DbError("la tabla " + table + " no declara id INTEGER PRIMARY KEY");
  create.insert(static_cast<size_t>(m.position(1) + m.length(1)), " AUTOINCREMENT");

  // Copied aside and back rather than renamed, so the statement keeps its name and text.
  const std::string quoted = "main.\"" + table + "\"";
  db.exec_script("DROP TABLE IF EXISTS temp.ids_copia; CREATE TEMP TABLE ids_copia AS SELECT * FROM " + quoted +
                 "; DROP TABLE " + quoted + ";");
  db.exec_script(create);
  db.exec_script("INSERT INTO " + quoted + " SELECT * FROM temp.ids_copia; DROP TABLE temp.ids_copia;");
  for (const auto& sql : dependents) db.exec_script(sql);
  // Rows deleted at the top before the rebuild left no trace of their ids, which a page may
  // still hold: the next id is taken far past them. The copy has just written the table's row
  // in sqlite_sequence unless it was empty.
  int64_t highest = 0;
  if (auto s = db.query("SELECT COALESCE(MAX(id), 0) FROM " + quoted); s.step()) highest = s.int64(0);
  if (db.exec("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1", table, highest + margin) == 0)
    db.exec("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", table, highest + margin);
}

// Foreign keys are off while tables are dropped and rebuilt, or dropping a parent would
// cascade into its children; the pragma only takes effect outside a transaction.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Db& db) : db_(db) { db_.exec_script("PRAGMA foreign_keys = OFF"); }
  ~ForeignKeysOff() { sqlite3_exec(db_.conn(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr); }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  Db& db_;
};

// A record's id may sit on a stale page long after the record is gone: ids are never handed
// out twice. Tables made before that rule (or by a step that forgot it) are rebuilt here, all
// in one transaction; a database already converted is left as it is.
// A database written before holds ids that were handed out and deleted at the top of each
// table: their sequences start `kIdMargin` past the highest id kept. A new one starts at 1.
void never_reuse_ids(Db& db, bool new_database) {
  if (tables_reusing_ids(db).empty()) return;
  const int64_t margin = new_database ? 0 : kIdMargin;
  ForeignKeysOff fk(db);
  db.transaction([&] {
    const int64_t faults_before = foreign_key_faults(db);
    for (const auto& table : tables_reusing_ids(db)) rebuild_with_autoincrement(db, table, margin);
    if (foreign_key_faults(db) > faults_before) throw DbError("la reconstrucción de tablas rompió claves ajenas");
  });
}

// The families in the order they run, each step with its part (if any) in front.
std::vector<Family> families_with_parts() {
  auto families = schema_registry();
  std::sort(families.begin(), families.end(), [](const Family& a, const Family& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
  });
  std::set<std::pair<std::string, int>> placed;
  for (const auto& part : part_registry()) {
    auto fam = std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.name == part.family; });
    if (fam == families.end() || part.step < 1 || static_cast<size_t>(part.step) > fam->steps.size())
      throw DbError("esquema: no existe el paso " + std::to_string(part.step) + " de " + part.family);
    if (!placed.emplace(part.family, part.step).second)
      throw DbError("esquema: el paso " + std::to_string(part.step) + " de " + part.family + " tiene dos partes");
    std::string& sql = fam->steps[static_cast<size_t>(part.step - 1)].sql;
    sql = part.sql + "\n" + sql;
  }
  return families;
}

}  // namespace

void run_migrations(Db& db) {
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS esquema_versiones ("
      " familia TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  bool new_database = false;
  if (auto s = db.query("SELECT NOT EXISTS (SELECT 1 FROM esquema_versiones)"); s.step()) new_database = s.int64(0);
  for (const auto& fam : families_with_parts()) {
    int64_t done = 0;
    {
      auto s = db.query("SELECT version FROM esquema_versiones WHERE familia = ?1", fam.name);
      if (s.step()) done = s.int64(0);
    }
    for (size_t i = static_cast<size_t>(done); i < fam.steps.size(); ++i) {
      db.transaction([&] {
        db.exec_script(fam.steps[i].sql);
        if (fam.steps[i].then) fam.steps[i].then(db);
        db.exec(
            "INSERT INTO esquema_versiones (familia, version) VALUES (?1, ?2)"
            " ON CONFLICT(familia) DO UPDATE SET version = excluded.version",
            fam.name, static_cast<int64_t>(i + 1));
      });
    }
  }
  never_reuse_ids(db, new_database);
  auto fills = fill_registry();
  std::stable_sort(fills.begin(), fills.end(), [](const Fill& a, const Fill& b) { return a.family < b.family; });
  for (const auto& f : fills) db.transaction([&] { f.fill(db); });
}

std::string version_triggers(const std::string& table, const std::string& version_table,
                             const std::string& update_of, const std::string& community_column) {
  auto bump = [&](const char* row) {
    return "INSERT INTO " + version_table + " (comunidad_id, version) VALUES (" + row + "." + community_column +
           ", 1) ON CONFLICT(comunidad_id) DO UPDATE SET version = version + 1;";
  };
  // IF NOT EXISTS: a step may run again over a schema whose recorded version was set back.
  return "CREATE TABLE IF NOT EXISTS " + version_table +
         " (comunidad_id INTEGER PRIMARY KEY, version INTEGER NOT NULL DEFAULT 0);"
         " CREATE TRIGGER IF NOT EXISTS " + version_table + "_ins AFTER INSERT ON " + table + " BEGIN " + bump("NEW") + " END;"
         " CREATE TRIGGER IF NOT EXISTS " + version_table + "_del AFTER DELETE ON " + table + " BEGIN " + bump("OLD") + " END;"
         " CREATE TRIGGER IF NOT EXISTS " + version_table + "_upd AFTER UPDATE" + (update_of.empty() ? "" : " OF " + update_of) +
         " ON " + table + " BEGIN " + bump("OLD") + " " + bump("NEW") + " END;";
}

}  // namespace tavelo
