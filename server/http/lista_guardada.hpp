// Large lists as sent, kept per data version: the first read after a change builds the JSON once
// and keeps it in an in-memory file with its validator; every read of the same version is then
// answered from that file, as a stored document is (sendfile, no copy through the reply memory),
// so a repeated read costs about what a file does and grows with the bytes alone.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavelo {

// Whose list it is. Everything that makes the bytes differ between two callers goes here, or the
// reply built for one would be sent to the other: the community (0 for the operator's lists over
// every community) and a variant (the day, when the list counts days; a role or a query, if any).
struct ClaveLista {
  ClaveLista(const char* lista_, int64_t comunidad_id_ = 0, std::string variante_ = {})
      : lista(lista_), comunidad_id(comunidad_id_), variante(std::move(variante_)) {}
  const char* lista;  // the route's own name for its list
  int64_t comunidad_id;
  std::string variante;
};

// What the list was built from: counters its stores move with every write that changes what the
// list shows (its own rows and what it joins). Read them before `build` reads the rows: a write in
// between leaves a list newer than its version, which costs one more build, never a stale reply.
using VersionLista = std::vector<int64_t>;

// Answers 200 with the list kept for `clave` at `version` (built by `build`, a JSON text, when
// none is kept for that version), with its `ETag` and `Cache-Control: no-store`; 304 without a
// body when `If-None-Match` names that validator.
void send_kept_list(const httplib::Request& req, httplib::Response& res, const ClaveLista& clave,
                    const VersionLista& version, const std::function<std::string()>& build);

// What the kept lists may hold together, counting every version still being sent to a reader
// after a newer one replaced it: past it the list read longest ago goes, and a list that still
// does not fit (or is larger than a quarter of it) is sent from memory, unkept, like any reply.
inline constexpr size_t kKeptListsBytes = 64u * 1024u * 1024u;

// An event loop answers a kept list itself when it is kept already: that costs what a small reply
// does, where a hop to a lane and back would cost more than the reply. Building one, or waiting for
// another reader's build, is a lane's work: while a ListOnLoop lives on a thread, send_kept_list
// answers nothing for a list not kept and marks the attempt deferred, and the request goes to a lane.
class ListOnLoop {
 public:
  ListOnLoop();
  ~ListOnLoop();
  ListOnLoop(const ListOnLoop&) = delete;
  ListOnLoop& operator=(const ListOnLoop&) = delete;
  bool deferred() const { return deferred_; }
  // Whether the request being handled on this thread is being left to a lane (it is not logged).
  static bool deferring();

 private:
  friend void send_kept_list(const httplib::Request&, httplib::Response&, const ClaveLista&, const VersionLista&,
                             const std::function<std::string()>&);
  ListOnLoop* outer_;
  bool deferred_ = false;
};

}  // namespace tavelo
