#include "http/lista_guardada.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "db/db.hpp"
#include "http/api.hpp"
#include "http/file_reply.hpp"

namespace tavelo {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// A list this small goes out from memory with its head: a file would cost more system calls than
// its bytes take to copy.
constexpr size_t kSmallList = 64 * 1024;
// A build this large leaves its arena's pages spread over thousands of freed rows: they are
// handed back to the system once it is done.
constexpr size_t kTrimAfter = 1024 * 1024;

// Bytes of every counted list alive: kept, or still being sent after it was replaced or evicted.
std::atomic<size_t> held_bytes{0};

// One version of a list as sent, shared by every reply of it: in a file of memory (sent with
// sendfile) or, small or unkept, in memory. A counted one holds its bytes against the bound until
// the last reply sending it is done (each reply holds it with its own descriptor).
struct Lista {
  int fd = -1;
  std::string cuerpo;
  uint64_t size = 0;
  std::string validador;
  bool contada = false;
  Lista() = default;
  Lista(const Lista&) = delete;
  Lista& operator=(const Lista&) = delete;
  ~Lista() {
    if (fd >= 0) ::close(fd);
    if (contada) held_bytes -= size;
  }
};

// The body in a file of memory; false when no descriptor or memory is to be had.
bool en_archivo(Lista& l, const std::string& body) {
  l.fd = ::memfd_create("tavelo-lista", MFD_CLOEXEC);
  if (l.fd < 0) return false;
  for (size_t at = 0; at < body.size();) {
    ssize_t n = ::write(l.fd, body.data() + at, body.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(l.fd);
      l.fd = -1;
      return false;
    }
    at += static_cast<size_t>(n);
  }
  return true;
}

using Hecha = std::shared_future<std::shared_ptr<const Lista>>;

// A reader's turn at a list: the list kept for its version, or the build it waits for, or the
// promise of the build it makes itself.
struct Turno {
  std::shared_ptr<const Lista> lista;
  Hecha espera;
  std::shared_ptr<std::promise<std::shared_ptr<const Lista>>> obra;
};

// One entry per list, community and variant: a new version replaces it, and past the byte bound
// the list read longest ago goes. One build per version: readers arriving while it is built wait
// for it.
class Guardadas {
 public:
  Turno turno(const std::string& clave, const VersionLista& version, bool may_build) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(clave);
    if (it != kept_.end() && it->second.version == version) {
      it->second.leida = ++reloj_;
      return {it->second.lista, {}, {}};
    }
    if (!may_build) return {};
    const std::string obra = clave_de_obra(clave, version);
    if (auto o = obras_.find(obra); o != obras_.end()) return {nullptr, o->second, nullptr};
    auto promesa = std::make_shared<std::promise<std::shared_ptr<const Lista>>>();
    obras_.emplace(obra, promesa->get_future().share());
    return {nullptr, {}, std::move(promesa)};
  }

  // The built list, kept when it fits; the readers waiting for it are given it too.
  std::shared_ptr<const Lista> keep(const std::string& clave, const VersionLista& version, std::string body) {
    auto lista = std::make_shared<Lista>();
    lista->size = body.size();
    lista->validador = reply_validator(body);
    std::lock_guard<std::mutex> lock(mutex_);
    obras_.erase(clave_de_obra(clave, version));
    auto it = kept_.find(clave);
    // A build that read an older version than the one kept meanwhile does not replace it.
    const bool newer = it == kept_.end() || antes(it->second.version, version);
    if (newer && body.size() <= kKeptListsBytes / 4) {
      if (it != kept_.end()) kept_.erase(it);
      while (held_bytes + body.size() > kKeptListsBytes && !kept_.empty()) {
        auto oldest = kept_.begin();
        for (auto i = kept_.begin(); i != kept_.end(); ++i)
          if (i->second.leida < oldest->second.leida) oldest = i;
        kept_.erase(oldest);  // its bytes go once no reply still sends it
      }
      // Versions still being sent count too: when they fill the bound, this one is not kept.
      if (held_bytes + body.size() <= kKeptListsBytes &&
          (body.size() <= kSmallList || en_archivo(*lista, body))) {
        lista->contada = true;
        held_bytes += body.size();
        if (lista->fd < 0) lista->cuerpo = std::move(body);
        kept_.emplace(clave, Guardada{version, lista, ++reloj_});
        return lista;
      }
    }
    lista->cuerpo = std::move(body);
    return lista;
  }

  void failed(const std::string& clave, const VersionLista& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    obras_.erase(clave_de_obra(clave, version));
  }

 private:
  struct Guardada {
    VersionLista version;
    std::shared_ptr<const Lista> lista;
    uint64_t leida = 0;  // when it was last read, on the store's own clock
  };

  static std::string clave_de_obra(const std::string& clave, const VersionLista& version) {
    std::string k = clave;
    for (int64_t v : version) {
      k += '\n';
      k += std::to_string(v);
    }
    return k;
  }

  // Whether `kept` is older than `built`: counters only move up, so no counter of `kept` is past
  // the one of `built` (a different shape of version is another list's and always replaced).
  static bool antes(const VersionLista& kept, const VersionLista& built) {
    if (kept.size() != built.size()) return true;
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i] > built[i]) return false;
    return kept != built;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Guardada> kept_;
  std::unordered_map<std::string, Hecha> obras_;  // builds under way, by list and version
  uint64_t reloj_ = 0;
};

Guardadas& guardadas() {
  static Guardadas g;
  return g;
}

std::string clave_de(const ClaveLista& c) {
  return std::string(c.lista) + '\n' + std::to_string(c.comunidad_id) + '\n' + c.variante;
}

// With TAVELO_TRAZA_LISTAS set, each build says so on standard output (the tests count them).
void trace_build(const ClaveLista& c) {
  static const bool on = std::getenv("TAVELO_TRAZA_LISTAS") != nullptr;
  if (!on) return;
  const std::string line = std::string("tavelo-server: lista construida ") + c.lista + '\n';
  [[maybe_unused]] auto n = ::write(STDOUT_FILENO, line.data(), line.size());
}

thread_local ListOnLoop* on_loop = nullptr;

}  // namespace

ListOnLoop::ListOnLoop() : outer_(on_loop) { on_loop = this; }
ListOnLoop::~ListOnLoop() { on_loop = outer_; }
bool ListOnLoop::deferring() { return on_loop && on_loop->deferred_; }

void send_kept_list(const httplib::Request& req, httplib::Response& res, const ClaveLista& clave,
                    const VersionLista& version, const std::function<std::string()>& build) {
  const std::string key = clave_de(clave);
  Turno t = guardadas().turno(key, version, !on_loop);
  std::shared_ptr<const Lista> lista = std::move(t.lista);
  if (!lista && on_loop) {
    on_loop->deferred_ = true;
    return;
  }
  if (!lista && t.espera.valid()) lista = t.espera.get();  // another reader's build, or its failure
  if (!lista) {
    try {
      std::string body = build();
      trace_build(clave);
      const bool large = body.size() >= kTrimAfter;
      lista = guardadas().keep(key, version, std::move(body));
      t.obra->set_value(lista);
      if (large) {
        Db::release_thread_caches();
        ::malloc_trim(0);
      }
    } catch (...) {
      guardadas().failed(key, version);
      t.obra->set_exception(std::current_exception());
      throw;
    }
  }
  res.set_header("ETag", lista->validador);
  res.set_header("Cache-Control", "no-store");
  if (validator_matches(req.get_header_value("If-None-Match"), lista->validador)) {
    res.status = 304;
    return;
  }
  if (lista->fd >= 0) {
    send_open_file(res, lista->fd, lista->size, kJson, lista);
    return;
  }
  res.status = 200;
  res.set_content(lista->cuerpo, kJson);
}

}  // namespace tavelo
