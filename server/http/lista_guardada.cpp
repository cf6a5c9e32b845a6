#include "http/lista_guardada.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "http/api.hpp"
#include "http/file_reply.hpp"

namespace tavelo {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// A list's bytes in a file of memory, which every reply of its version sends; it closes when the
// last reply still sending it is done with it (each holds its own descriptor).
struct ListaEnArchivo {
  int fd = -1;
  uint64_t size = 0;
  std::string validador;
  ListaEnArchivo() = default;
  ListaEnArchivo(const ListaEnArchivo&) = delete;
  ListaEnArchivo& operator=(const ListaEnArchivo&) = delete;
  ~ListaEnArchivo() {
    if (fd >= 0) ::close(fd);
  }
};

// The body in a file of memory; nothing when no descriptor or memory is to be had (the list is
// then sent from memory, unkept).
std::shared_ptr<ListaEnArchivo> en_archivo(const std::string& body) {
  auto kept = std::make_shared<ListaEnArchivo>();
  kept->fd = ::memfd_create("tavelo-lista", MFD_CLOEXEC);
  if (kept->fd < 0) return nullptr;
  for (size_t at = 0; at < body.size();) {
    ssize_t n = ::write(kept->fd, body.data() + at, body.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    at += static_cast<size_t>(n);
  }
  kept->size = body.size();
  kept->validador = reply_validator(body);
  return kept;
}

struct Guardada {
  VersionLista version;
  std::shared_ptr<const ListaEnArchivo> lista;
  uint64_t leida = 0;  // when it was last read, on the store's own clock
};

// One entry per list, community and variant: a new version replaces it, and past the byte bound
// the list read longest ago goes.
class Guardadas {
 public:
  std::shared_ptr<const ListaEnArchivo> find(const std::string& clave, const VersionLista& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(clave);
    if (it == kept_.end() || it->second.version != version) return nullptr;
    it->second.leida = ++reloj_;
    return it->second.lista;
  }

  void keep(const std::string& clave, const VersionLista& version, std::shared_ptr<const ListaEnArchivo> lista) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(clave);
    if (it != kept_.end()) {
      // A build that read an older version than the one kept meanwhile does not replace it.
      if (!antes(it->second.version, version)) return;
      bytes_ -= it->second.lista->size;
      kept_.erase(it);
    }
    bytes_ += lista->size;
    kept_.emplace(clave, Guardada{version, std::move(lista), ++reloj_});
    while (bytes_ > kKeptListsBytes) {
      auto oldest = kept_.begin();
      for (auto i = kept_.begin(); i != kept_.end(); ++i)
        if (i->second.leida < oldest->second.leida) oldest = i;
      bytes_ -= oldest->second.lista->size;
      kept_.erase(oldest);
    }
  }

 private:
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
  size_t bytes_ = 0;
  uint64_t reloj_ = 0;
};

Guardadas& guardadas() {
  static Guardadas g;
  return g;
}

std::string clave_de(const ClaveLista& c) {
  return std::string(c.lista) + '\n' + std::to_string(c.comunidad_id) + '\n' + c.variante;
}

}  // namespace

void send_kept_list(const httplib::Request& req, httplib::Response& res, const ClaveLista& clave,
                    const VersionLista& version, const std::function<std::string()>& build) {
  const std::string key = clave_de(clave);
  auto lista = guardadas().find(key, version);
  if (!lista) {
    std::string body = build();
    auto fresh = body.size() <= kKeptListsBytes / 4 ? en_archivo(body) : nullptr;
    if (!fresh) {
      // Not kept: sent from memory like any other reply (answer_conditionally adds its validator).
      res.status = 200;
      res.set_content(std::move(body), kJson);
      return;
    }
    guardadas().keep(key, version, fresh);
    lista = std::move(fresh);
  }
  res.set_header("ETag", lista->validador);
  res.set_header("Cache-Control", "no-store");
  if (validator_matches(req.get_header_value("If-None-Match"), lista->validador)) {
    res.status = 304;
    return;
  }
  send_open_file(res, lista->fd, lista->size, kJson);
}

}  // namespace tavelo
