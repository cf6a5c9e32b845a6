// The large lists are kept as sent, per data version: every write that changes what a list shows
// (its own rows, or what it joins from another family, such as an author's name) makes the next
// read fresh, with a new validator; a list kept for one community or role never reaches another.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

struct Lectura {
  int status = 0;
  std::string validador;
  std::string body;
};

Lectura leer(const TestServer& s, const std::string& path, const std::string& token,
             const std::string& validador = "") {
  httplib::Headers h = {{"Authorization", "Bearer " + token}};
  if (!validador.empty()) h.emplace("If-None-Match", validador);
  auto r = s.client().Get(path, h);
  if (!r) return {};
  return {r->status, r->get_header_value("ETag"), r->body};
}

bool holds(const Lectura& l, const std::string& text) { return l.body.find(text) != std::string::npos; }

const std::string kPdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

// An account of community 1 renamed by its board, as the residents directory does it.
void rename_account(const TestServer& s, const std::string& board, const std::string& email, const std::string& nombre) {
  for (const auto& v : body_of(s.get("/api/vecinos", board))) {
    if (v["email"] != email) continue;
    json cambio = {{"nombre", nombre},     {"nombre_contacto", ""}, {"email", email}, {"telefono", ""},
                   {"bloque", ""},         {"piso", v["piso"]},     {"rol", v["rol"]}};
    auto r = s.put("/api/vecinos/" + std::to_string(v["id"].get<int64_t>()), cambio, board);
    ASSERT_EQ(r->status, 200) << r->body;
    return;
  }
  FAIL() << email << " is not in the directory";
}

// `count` incidents of community 1 written straight into the database (the server keeps running),
// each with a description of `length` characters: a list of about count × length bytes.
void seed_incidents(const TestServer& s, int count, size_t length) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  db.exec("BEGIN IMMEDIATE");
  for (int i = 0; i < count; ++i)
    db.exec("INSERT INTO incidencias (comunidad_id, titulo, descripcion, fecha_creacion) VALUES (1, ?1, ?2, ?3)",
            "Sembrada " + std::to_string(i), std::string(length, 'd'), "2026-01-01T00:00:00Z");
  db.exec("COMMIT");
}

// A write that moves the incidents list's version, as a resident makes it.
void report_incident(const TestServer& s, const std::string& token) {
  httplib::MultipartFormDataItems items = {{"titulo", "Otra", "", ""}, {"descripcion", "Una más", "", ""}};
  auto r = s.client().Post("/api/incidencias", {{"Authorization", "Bearer " + token}}, items);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
}

size_t builds_in(const std::string& log) {
  size_t n = 0;
  const std::string line = "lista construida incidencias";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// The bytes of the lists the server holds in files of memory: each open file counted once,
// however many replies send it.
size_t list_files_bytes(pid_t pid) {
  namespace fs = std::filesystem;
  std::map<ino_t, size_t> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(e.path(), link_ec).string();
    struct stat st {};
    if (target.rfind("/memfd:tavelo-lista", 0) == 0 && ::stat(e.path().c_str(), &st) == 0)
      files[st.st_ino] = static_cast<size_t>(st.st_size);
  }
  size_t total = 0;
  for (const auto& [ino, size] : files) total += size;
  return total;
}

}  // namespace

TEST(ListasGuardadas, EveryWriteThatChangesAListMakesItsNextReadFresh) {
  TestServer s;
  const std::string op = s.login("operador@demo.test");
  const std::string admin = s.login("admin@demo.test");
  const std::string presidente = s.login("presidente@demo.test");
  const std::string vecino1 = s.login("vecino1@demo.test");
  const std::string vecino2 = s.login("vecino2@demo.test");
  const std::string admin2 = s.login("admin2@demo.test");

  struct Caso {
    const char* que;
    std::string path;
    std::string lector;
    std::string otra_comunidad;  // a reader of community 2 (none for the back office's lists)
    // Makes the write; returns a text the fresh list holds and the kept one did not.
    std::function<std::string()> escribir;
  };
  const std::vector<Caso> casos = {
      {"a new invoice", "/api/master/facturas", op, "",
       [&] {
         json f = {{"comunidad_id", 2},          {"concepto", "Cuota marcador-factura"},
                   {"base_imponible", 10},       {"iva_porcentaje", 21},
                   {"fecha_emision", "2026-05-01"}, {"estado", "pendiente"}};
         EXPECT_EQ(s.post("/api/master/facturas", f, op)->status, 201);
         return std::string("marcador-factura");
       }},
      {"an invoice's state", "/api/master/facturas", op, "",
       [&] {
         const json primera = body_of(s.get("/api/master/facturas", op))[0];
         const std::string nuevo = primera["estado"] == "pagada" ? "anulada" : "pagada";
         auto r = s.raw("PATCH", "/api/master/facturas/" + std::to_string(primera["id"].get<int64_t>()) + "/estado",
                        json{{"estado", nuevo}}.dump(), "application/json", op);
         EXPECT_EQ(r->status, 200) << r->body;
         return "\"id\":" + std::to_string(primera["id"].get<int64_t>()) + ",";  // checked below by state
       }},
      {"a community's name", "/api/master/comunidades", op, "",
       [&] {
         EXPECT_EQ(s.put("/api/master/comunidades/3", {{"nombre", "Edificio marcador-comunidad"}}, op)->status, 200);
         return std::string("marcador-comunidad");
       }},
      {"a new notice", "/api/avisos", vecino1, admin2,
       [&] {
         EXPECT_EQ(s.post("/api/avisos", {{"titulo", "marcador-aviso"}, {"contenido", "Texto"}}, admin)->status, 201);
         return std::string("marcador-aviso");
       }},
      {"a notice author's name", "/api/avisos", vecino1, admin2,
       [&] {
         rename_account(s, presidente, "admin@demo.test", "Administración marcador-autor");
         return std::string("marcador-autor");
       }},
      {"a new document", "/api/documentos", vecino1, admin2,
       [&] {
         httplib::MultipartFormDataItems items = {{"titulo", "marcador-documento", "", ""},
                                                  {"categoria", "actas", "", ""},
                                                  {"archivo", kPdf, "acta.pdf", "application/pdf"}};
         EXPECT_EQ(s.client().Post("/api/documentos", {{"Authorization", "Bearer " + admin}}, items)->status, 201);
         return std::string("marcador-documento");
       }},
      {"a document uploader's name", "/api/documentos", vecino1, admin2,
       [&] {
         rename_account(s, presidente, "admin@demo.test", "Administración marcador-subida");
         return std::string("marcador-subida");
       }},
      {"an incident reporter's name", "/api/incidencias", vecino2, admin2,
       [&] {
         rename_account(s, presidente, "vecino1@demo.test", "Vecino marcador-reporta");
         return std::string("marcador-reporta");
       }},
      {"a resident's own telephone", "/api/vecinos", presidente, admin2,
       [&] {
         json contacto = body_of(s.get("/api/auth/me", vecino2))["usuario"];
         auto r = s.put("/api/auth/perfil",
                        {{"email", contacto["email"]}, {"telefono", "611 marcador"}, {"nombre_contacto", ""}}, vecino2);
         EXPECT_EQ(r->status, 200) << r->body;
         return std::string("611 marcador");
       }},
      {"a resident's push device", "/api/vecinos", presidente, admin2,
       [&] {
         EXPECT_EQ(s.post("/api/auth/perfil/fcm-token", {{"token", "dispositivo-1"}}, vecino1)->status, 200);
         return std::string("\"activated\":true");
       }},
  };

  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    const Lectura antes = leer(s, c.path, c.lector);
    ASSERT_EQ(antes.status, 200) << antes.body;
    ASSERT_FALSE(antes.validador.empty());
    EXPECT_EQ(leer(s, c.path, c.lector, antes.validador).status, 304);  // kept, and named by its validator

    const std::string marca = c.escribir();
    const Lectura despues = leer(s, c.path, c.lector, antes.validador);
    ASSERT_EQ(despues.status, 200) << "the kept list was named fresh after the write";
    EXPECT_NE(despues.validador, antes.validador);
    EXPECT_NE(despues.body, antes.body);
    EXPECT_TRUE(holds(despues, marca)) << despues.body.substr(0, 400);
    EXPECT_EQ(leer(s, c.path, c.lector, despues.validador).status, 304);
    // Read again without a validator: the same bytes.
    EXPECT_EQ(leer(s, c.path, c.lector).body, despues.body);
    if (!c.otra_comunidad.empty()) {
      const Lectura otra = leer(s, c.path, c.otra_comunidad, despues.validador);
      EXPECT_EQ(otra.status, 200) << "another community's reader was sent a 304 for community 1's list";
      EXPECT_FALSE(holds(otra, marca));
    }
  }
}

// Two communities reading the same lists in turn each get their own, whoever filled the kept one;
// a role outside a list's set is refused even once it is kept; the operator switched into a
// community reads that community's lists.
TEST(ListasGuardadas, NoKeptListReachesAnotherCommunityOrRole) {
  TestServer s;
  const std::string op = s.login("operador@demo.test");
  const std::string admin = s.login("admin@demo.test");
  const std::string vecino1 = s.login("vecino1@demo.test");
  const std::string admin2 = s.login("admin2@demo.test");
  ASSERT_EQ(s.post("/api/avisos", {{"titulo", "solo-comunidad-1"}, {"contenido", "x"}}, admin)->status, 201);
  ASSERT_EQ(s.post("/api/avisos", {{"titulo", "solo-comunidad-2"}, {"contenido", "x"}}, admin2)->status, 201);

  for (const char* path : {"/api/avisos", "/api/documentos", "/api/incidencias", "/api/vecinos"}) {
    SCOPED_TRACE(path);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
      const Lectura una = leer(s, path, admin), otra = leer(s, path, admin2);
      ASSERT_EQ(una.status, 200);
      ASSERT_EQ(otra.status, 200);
      EXPECT_NE(una.body, otra.body);
      EXPECT_EQ(leer(s, path, admin2, una.validador).status, 200);
      EXPECT_FALSE(holds(una, "admin2@demo.test"));
      EXPECT_FALSE(holds(otra, "admin@demo.test"));
    }
  }
  EXPECT_TRUE(holds(leer(s, "/api/avisos", vecino1), "solo-comunidad-1"));
  EXPECT_FALSE(holds(leer(s, "/api/avisos", vecino1), "solo-comunidad-2"));

  // Kept by the board and the operator: still refused to the roles outside their sets.
  ASSERT_EQ(leer(s, "/api/master/facturas", op).status, 200);
  ASSERT_EQ(leer(s, "/api/master/comunidades", op).status, 200);
  for (const char* path : {"/api/master/facturas", "/api/master/comunidades"}) EXPECT_EQ(leer(s, path, admin).status, 403);
  EXPECT_EQ(leer(s, "/api/vecinos", vecino1).status, 403);

  const std::string cambiado = body_of(s.post("/api/master/switch/2", json::object(), op))["token"];
  EXPECT_TRUE(holds(leer(s, "/api/avisos", cambiado), "solo-comunidad-2"));
  EXPECT_FALSE(holds(leer(s, "/api/avisos", cambiado), "solo-comunidad-1"));
  EXPECT_EQ(leer(s, "/api/vecinos", cambiado).body, leer(s, "/api/vecinos", admin2).body);
}

// Readers that arrive together after a write share one build of the new version, whoever came
// first; each gets the whole list.
TEST(ListasGuardadas, ConcurrentReadersOfOneVersionShareOneBuild) {
  TestServer s(true, {"TAVELO_TRAZA_LISTAS=1"});
  const std::string vecino = s.login("vecino1@demo.test");
  seed_incidents(s, 3000, 1000);
  const Lectura primera = leer(s, "/api/incidencias", vecino);
  ASSERT_EQ(primera.status, 200);
  const size_t before = builds_in(s.log());
  ASSERT_EQ(before, 1u) << "no build was counted: the server does not trace its lists";

  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    report_incident(s, vecino);
    std::vector<Lectura> lecturas(24);
    std::vector<std::thread> lectores;
    for (auto& l : lecturas) lectores.emplace_back([&] { l = leer(s, "/api/incidencias", vecino); });
    for (auto& t : lectores) t.join();
    for (const auto& l : lecturas) {
      EXPECT_EQ(l.status, 200);
      EXPECT_EQ(l.body, lecturas[0].body);
    }
    EXPECT_GT(lecturas[0].body.size(), primera.body.size());
    EXPECT_EQ(builds_in(s.log()), before + vuelta + 1) << "24 readers of one version built it more than once";
  }
}

// Readers that never read, each of another version of a large list (a write between each): the
// versions they hold count against the kept lists' bound, so the files of memory stay within it;
// the readers past it are answered from memory, and every one gets the whole list once it reads.
TEST(ListasGuardadas, VersionsStillBeingSentCountAgainstTheBound) {
  TestServer s;
  const std::string vecino = s.login("vecino1@demo.test");
  seed_incidents(s, 2400, 5000);  // some 12 MB: kept, and more than a socket's buffers take
  std::vector<int> lectores;
  for (int i = 0; i < 8; ++i) {
    report_incident(s, vecino);
    // Each reader signs in apart: what one client may hold of unread replies is a share of its
    // own, and here it is the lists' bound that is measured.
    const std::string ask = "GET /api/incidencias HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            s.login("vecino1@demo.test") + "\r\n\r\n";
    int sock = connect_to(s.port(), 4096);
    ASSERT_GE(sock, 0);
    ASSERT_EQ(::send(sock, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    pollfd p{sock, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "no reply began for reader " << i;
    lectores.push_back(sock);
  }
  const size_t held = list_files_bytes(s.pid());
  EXPECT_LE(held, 64u * 1024 * 1024) << held / 1048576 << " MiB of lists in files of memory";

  for (int sock : lectores) {
    std::string reply;
    char buf[65536];
    size_t length = std::string::npos, head = std::string::npos;
    while (head == std::string::npos || reply.size() < head + length) {
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) break;
      ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
      if (head == std::string::npos && (head = reply.find("\r\n\r\n")) != std::string::npos) {
        head += 4;
        const size_t at = reply.find("Content-Length: ");
        ASSERT_NE(at, std::string::npos) << reply.substr(0, head);
        length = std::stoul(reply.substr(at + 16));
      }
    }
    ::close(sock);
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, head);
    EXPECT_EQ(reply.size(), head + length);
    EXPECT_TRUE(json::parse(reply.substr(head), nullptr, false).is_array());
  }
}

// A large list rebuilt after each of many writes: what the builds took goes back to the system
// once they are done, so the server's anonymous memory ends near where it began.
TEST(ListasGuardadas, RebuildsGiveTheirMemoryBack) {
  TestServer s;
  const std::string vecino = s.login("vecino1@demo.test");
  seed_incidents(s, 2400, 5000);
  ASSERT_EQ(leer(s, "/api/incidencias", vecino).status, 200);
  const size_t before = resident_bytes(s.pid(), "RssAnon");
  for (int i = 0; i < 30; ++i) {
    report_incident(s, vecino);
    ASSERT_EQ(leer(s, "/api/incidencias", vecino).status, 200);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t after = resident_bytes(s.pid(), "RssAnon");
  EXPECT_LT(after, before + 48u * 1024 * 1024) << "from " << before / 1048576 << " MiB to " << after / 1048576 << " MiB";
}
