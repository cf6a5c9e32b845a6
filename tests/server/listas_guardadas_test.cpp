// The large lists are kept as sent, per data version: every write that changes what a list shows
// (its own rows, or what it joins from another family, such as an author's name) makes the next
// read fresh, with a new validator; a list kept for one community or role never reaches another.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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
