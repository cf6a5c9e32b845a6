// The operator's back office through real HTTP: who may call it, the figures, creating a
// community with its first administrator in one write, bad input, renewals with their invoice,
// and the switch that binds a new token to another community.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

json by_name(const json& list, const std::string& nombre) {
  for (const auto& c : list)
    if (c["nombre"] == nombre) return c;
  ADD_FAILURE() << "no community " << nombre;
  return json();
}

size_t community_count(const TestServer& s, const std::string& token) {
  return body_of(s.get("/api/master/comunidades", token)).size();
}

std::string path_of(const json& c, const std::string& tail = "") {
  return "/api/master/comunidades/" + std::to_string(c["id"].get<int64_t>()) + tail;
}

}  // namespace

TEST(MasterComunidades, OnlyTheOperatorGetsIn) {
  TestServer s;
  const std::string paths[] = {"/api/master/stats", "/api/master/comunidades"};
  for (const char* email : {"admin@demo.test", "presidente@demo.test", "vecino1@demo.test"}) {
    std::string t = s.login(email);
    for (const auto& p : paths) {
      auto r = s.get(p, t);
      EXPECT_EQ(r->status, 403) << email << " " << p;
      EXPECT_FALSE(mensaje_of(r).empty());
    }
    EXPECT_EQ(s.post("/api/master/comunidades", {{"nombre", "Intrusa"}}, t)->status, 403);
    EXPECT_EQ(s.put("/api/master/comunidades/1", {{"nombre", "Intrusa"}}, t)->status, 403);
    EXPECT_EQ(s.post("/api/master/comunidades/1/renovar", {{"meses", 12}}, t)->status, 403);
    EXPECT_EQ(s.post("/api/master/switch/2", json::object(), t)->status, 403);
  }
  EXPECT_EQ(s.get("/api/master/stats")->status, 401);
  std::string op = s.login("operador@demo.test");
  EXPECT_EQ(community_count(s, op), 6u);  // nothing was created by the refused calls
}

TEST(MasterComunidades, FiguresAndRecordsOfTheSeededSet) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  json stats = body_of(s.get("/api/master/stats", op));
  // Active and not free: 45 monthly + 120 quarterly (40 a month) + 480 yearly (40 a month).
  EXPECT_DOUBLE_EQ(stats["comunidades"]["mrr"].get<double>(), 125.0);
  EXPECT_EQ(stats["comunidades"]["total"], 6);
  EXPECT_EQ(stats["comunidades"]["activas"], 4);
  EXPECT_EQ(stats["comunidades"]["en_prueba"], 1);
  EXPECT_EQ(stats["comunidades"]["vencen_pronto"], 1);
  EXPECT_EQ(stats["comunidades"]["vencidos"], 1);
  // The demo's own subscription receipts: one paid and two pending, 54.45 each.
  EXPECT_DOUBLE_EQ(stats["facturacion"]["total_cobrado"].get<double>(), 54.45);

  json list = body_of(s.get("/api/master/comunidades", op));
  json olivos = by_name(list, "Comunidad de Propietarios Los Olivos");
  EXPECT_TRUE(olivos["id"].is_number_integer());
  EXPECT_EQ(olivos["dias_restantes_contrato"], 65);
  EXPECT_EQ(olivos["fecha_fin_contrato"], tavelo::sumar_dias(tavelo::today_iso(), 65));
  EXPECT_DOUBLE_EQ(olivos["precio_suscripcion"].get<double>(), 45.0);
  EXPECT_EQ(by_name(list, "Residencial El Pinar")["dias_restantes_contrato"], -15);
  json mayor = by_name(list, "Comunidad Calle Mayor 8");
  EXPECT_TRUE(mayor["dias_restantes_contrato"].is_null());
  EXPECT_TRUE(mayor["fecha_fin_contrato"].is_null());
  EXPECT_TRUE(mayor["contacto_email"].is_null());
}

TEST(MasterComunidades, CreateWithFirstAdministratorInOneWrite) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  json body = {{"nombre", "  Residencial Nuevo  "}, {"cif", "H99000001"}, {"plan", "Personalizado"},
               {"precio_suscripcion", 60.5},        {"ciclo_facturacion", "trimestral"},
               {"fecha_inicio_contrato", "2026-01-01"}, {"fecha_fin_contrato", "2027-01-01"},
               {"estado", "en_prueba"},             {"crear_admin", true},
               {"admin_nombre", "Ana Gestora"},     {"admin_email", "ana@nuevo.test"},
               {"admin_password", "clave-secreta-1"}, {"admin_telefono", "600123123"}};
  auto r = s.post("/api/master/comunidades", body, op);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(r->body.find("clave-secreta-1"), std::string::npos);
  EXPECT_EQ(s.log().find("clave-secreta-1"), std::string::npos);
  json c = body_of(r)["comunidad"];
  EXPECT_EQ(c["nombre"], "Residencial Nuevo");
  EXPECT_DOUBLE_EQ(c["precio_suscripcion"].get<double>(), 60.5);
  EXPECT_EQ(c["fecha_fin_contrato"], "2027-01-01");

  // The administrator signs in straight into the new community.
  std::string admin = s.login("ana@nuevo.test", "clave-secreta-1");
  json me = body_of(s.get("/api/auth/me", admin))["usuario"];
  EXPECT_EQ(me["rol"], "admin");
  EXPECT_EQ(me["comunidad_id"], c["id"]);
  EXPECT_EQ(body_of(s.get("/api/configuracion", admin))["nombre"], "Residencial Nuevo");

  // A taken e-mail (in any letter case) refuses the whole creation.
  size_t before = community_count(s, op);
  body["nombre"] = "Comunidad Huérfana";
  body["admin_email"] = "ADMIN@demo.test";
  auto dup = s.post("/api/master/comunidades", body, op);
  EXPECT_EQ(dup->status, 409);
  EXPECT_FALSE(mensaje_of(dup).empty());
  EXPECT_EQ(community_count(s, op), before);

  // Text of any kind (control characters aside, which every text field refuses) comes back
  // exactly as stored, in the list too.
  const std::string raro = "Comunidad \"Á\\B\"\n\t <b>€</b>";
  auto extra = s.post("/api/master/comunidades", {{"nombre", raro}, {"notas", raro}, {"precio_suscripcion", "19.99"}}, op);
  ASSERT_EQ(extra->status, 201) << extra->body;
  json listed = by_name(body_of(s.get("/api/master/comunidades", op)), raro);
  EXPECT_EQ(listed["notas"], raro);
  EXPECT_DOUBLE_EQ(listed["precio_suscripcion"].get<double>(), 19.99);
  EXPECT_EQ(listed, body_of(extra)["comunidad"]);

  // Without the box no account is made; the community still is.
  auto plain = s.post("/api/master/comunidades", {{"nombre", "Sin Admin"}, {"crear_admin", false}}, op);
  ASSERT_EQ(plain->status, 201);
  EXPECT_FALSE(body_of(plain).contains("admin"));
  EXPECT_EQ(body_of(plain)["comunidad"]["plan"], "Estándar");
}

TEST(MasterComunidades, BadInputChangesNothing) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  struct Case {
    json body;
    const char* why;
    bool create_only = false;  // an edit never makes an administrator
  };
  const Case cases[] = {
      {{{"nombre", "  "}}, "blank name"},
      {{{"nombre", "X"}, {"plan", "Oro"}}, "unknown plan"},
      {{{"nombre", "X"}, {"estado", "borrada"}}, "unknown state"},
      {{{"nombre", "X"}, {"estado_pago", "quizá"}}, "unknown payment state"},
      {{{"nombre", "X"}, {"metodo_pago", "cheque"}}, "unknown method"},
      {{{"nombre", "X"}, {"ciclo_facturacion", "semanal"}}, "unknown cycle"},
      {{{"nombre", "X"}, {"precio_suscripcion", -1}}, "negative price"},
      {{{"nombre", "X"}, {"precio_suscripcion", "abc"}}, "non-numeric price"},
      {{{"nombre", "X"}, {"precio_suscripcion", true}}, "boolean price"},
      {{{"nombre", "X"}, {"fecha_inicio_contrato", "2026-05-01"}, {"fecha_fin_contrato", "2026-04-30"}},
       "end before start"},
      {{{"nombre", "X"}, {"fecha_fin_contrato", "2026-02-30"}}, "no such date"},
      {{{"nombre", "X"}, {"contacto_email", "no-es-email"}}, "bad contact e-mail"},
      // Addresses the editor's e-mail field refuses: stored, they would block every later save.
      {{{"nombre", "X"}, {"contacto_email", "josé@correo.es"}}, "accented local part"},
      {{{"nombre", "X"}, {"contacto_email", "<ana>@correo.es"}}, "angle brackets"},
      {{{"nombre", "X"}, {"contacto_email", "ana@correo_es.com"}}, "underscore in the domain"},
      {{{"nombre", "X"}, {"contacto_email", "ana@-correo.es"}}, "domain label starting with a hyphen"},
      {{{"nombre", "X"}, {"contacto_email", "ana@correo..es"}}, "empty domain label"},
      {{{"nombre", "X"}, {"contacto_email", "ana@correo"}}, "undotted domain"},
      // A phone the WhatsApp link cannot use.
      {{{"nombre", "X"}, {"contacto_telefono", "sin teléfono"}}, "phone without digits"},
      {{{"nombre", "X"}, {"contacto_telefono", "34"}}, "phone too short"},
      {{{"nombre", "X"}, {"contacto_telefono", "+34 600 111 222 333 444"}}, "phone too long"},
      {{{"nombre", "X"}, {"crear_admin", true}, {"admin_password", "secreto1"}}, "admin without e-mail", true},
      {{{"nombre", "X"}, {"crear_admin", true}, {"admin_email", "a@b.test"}, {"admin_password", "123"}},
       "short admin password", true},
  };
  size_t before = community_count(s, op);
  for (const auto& c : cases) {
    auto r = s.post("/api/master/comunidades", c.body, op);
    EXPECT_EQ(r->status, 400) << c.why << ": " << r->body;
    EXPECT_FALSE(mensaje_of(r).empty()) << c.why;
  }
  EXPECT_EQ(community_count(s, op), before);

  json olivos = by_name(body_of(s.get("/api/master/comunidades", op)), "Comunidad de Propietarios Los Olivos");
  for (const auto& c : cases) {
    if (!c.create_only) {
      EXPECT_EQ(s.put(path_of(olivos), c.body, op)->status, 400) << c.why;
    }
  }
  EXPECT_EQ(by_name(body_of(s.get("/api/master/comunidades", op)), "Comunidad de Propietarios Los Olivos"), olivos);

  EXPECT_EQ(s.put("/api/master/comunidades/999", {{"nombre", "X"}}, op)->status, 404);
  EXPECT_EQ(s.post("/api/master/comunidades/999/renovar", {{"meses", 12}}, op)->status, 404);
  EXPECT_EQ(s.post("/api/master/switch/999", json::object(), op)->status, 404);
  for (const json& meses : {json(0), json(-3), json(61), json("12"), json(1.5)})
    EXPECT_EQ(s.post(path_of(olivos, "/renovar"), {{"meses", meses}}, op)->status, 400) << meses;
}

TEST(MasterComunidades, ContactDataTheEditorTakesIsStored) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  json olivos = by_name(body_of(s.get("/api/master/comunidades", op)), "Comunidad de Propietarios Los Olivos");
  struct Contacto {
    const char* telefono;
    const char* email;
  };
  for (const Contacto& c : {Contacto{"+34 611 22 33 44", "ana.gil+obras@correo.es"},
                            Contacto{"(91) 123-45-67", "o'neil_2@Sub.Correo-Uno.ES"},
                            Contacto{"600111222", "info@xn--and-6ma2c.es"}}) {
    auto r = s.put(path_of(olivos), {{"contacto_telefono", c.telefono}, {"contacto_email", c.email}}, op);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(body_of(r)["comunidad"]["contacto_telefono"], c.telefono);
    EXPECT_EQ(body_of(r)["comunidad"]["contacto_email"], c.email);
  }
}

// A contact stored before the current rules stays editable; only what the body sends is checked.
TEST(MasterComunidades, OldContactDataDoesNotBlockOtherEdits) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  int64_t id = 0;
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    db.exec("INSERT INTO comunidades (nombre, contacto_telefono, contacto_email) VALUES (?1, ?2, ?3)",
            std::string("Comunidad Antigua"), std::string("91 12"), std::string("ana@correo"));
    id = db.last_insert_id();
  }
  const std::string path = "/api/master/comunidades/" + std::to_string(id);
  for (const json& body : {json{{"notas", "Revisar contacto"}}, json{{"estado", "suspendida"}}}) {
    auto r = s.put(path, body, op);
    ASSERT_EQ(r->status, 200) << body << r->body;
    EXPECT_EQ(body_of(r)["comunidad"]["contacto_telefono"], "91 12");
    EXPECT_EQ(body_of(r)["comunidad"]["contacto_email"], "ana@correo");
  }
  auto bad = s.put(path, {{"contacto_telefono", "34"}}, op);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(body_of(bad)["mensaje"], "El teléfono de contacto debe tener entre 9 y 15 dígitos");
  auto bad_email = s.put(path, {{"contacto_email", "ana@correo"}}, op);
  EXPECT_EQ(bad_email->status, 400);
  EXPECT_EQ(body_of(bad_email)["mensaje"], "El email de contacto no es válido");
}

TEST(MasterComunidades, EditKeepsWhatTheBodyLeavesOut) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  json mirador = by_name(body_of(s.get("/api/master/comunidades", op)), "Residencial Mirador del Puerto");
  auto r = s.put(path_of(mirador), {{"plan", "Gratuito"}, {"cif", nullptr}, {"notas", "Llamar en enero"}}, op);
  ASSERT_EQ(r->status, 200) << r->body;
  json after = body_of(r)["comunidad"];
  EXPECT_EQ(after["plan"], "Gratuito");
  EXPECT_TRUE(after["cif"].is_null());
  EXPECT_EQ(after["notas"], "Llamar en enero");
  // The stored price stays: a free plan keeps whatever the operator had.
  EXPECT_EQ(after["precio_suscripcion"], mirador["precio_suscripcion"]);
  EXPECT_EQ(after["iban"], mirador["iban"]);
  EXPECT_EQ(after["nombre"], mirador["nombre"]);
  // A free plan no longer counts in the monthly revenue: 125 - 40.
  EXPECT_DOUBLE_EQ(body_of(s.get("/api/master/stats", op))["comunidades"]["mrr"].get<double>(), 85.0);
}

TEST(MasterComunidades, RenewalExtendsAndIssuesThePeriodsInvoice) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  const std::string hoy = tavelo::today_iso();
  json list = body_of(s.get("/api/master/comunidades", op));

  // A running contract grows from its end.
  json olivos = by_name(list, "Comunidad de Propietarios Los Olivos");
  auto r = s.post(path_of(olivos, "/renovar"), {{"meses", 12}, {"generar_factura", true}}, op);
  ASSERT_EQ(r->status, 200) << r->body;
  std::string fin = tavelo::sumar_meses(olivos["fecha_fin_contrato"], 12);
  EXPECT_EQ(body_of(r)["fecha_fin_contrato"], fin);
  EXPECT_FALSE(mensaje_of(r).empty());
  EXPECT_DOUBLE_EQ(body_of(r)["factura"]["total"].get<double>(), 653.4);  // 12 × 45 + 21 %

  // An ended one restarts today and becomes active again; 3 months of 45 monthly.
  json pinar = by_name(list, "Residencial El Pinar");
  r = s.post(path_of(pinar, "/renovar"), {{"meses", 3}, {"generar_factura", true}}, op);
  ASSERT_EQ(r->status, 200);
  json pinar_after = by_name(body_of(s.get("/api/master/comunidades", op)), "Residencial El Pinar");
  EXPECT_EQ(pinar_after["fecha_fin_contrato"], tavelo::sumar_meses(hoy, 3));
  EXPECT_EQ(pinar_after["estado"], "activa");
  EXPECT_DOUBLE_EQ(body_of(r)["factura"]["total"].get<double>(), 163.35);

  // A free plan, or a renewal that asks for none, issues no invoice.
  json mayor = by_name(list, "Comunidad Calle Mayor 8");
  r = s.post(path_of(mayor, "/renovar"), {{"meses", 12}, {"generar_factura", true}}, op);
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(body_of(r)["factura"].is_null());
  EXPECT_EQ(body_of(r)["fecha_fin_contrato"], tavelo::sumar_meses(hoy, 12));
  r = s.post(path_of(by_name(list, "Urbanización Los Almendros"), "/renovar"),
             {{"meses", 12}, {"generar_factura", false}}, op);
  EXPECT_TRUE(body_of(r)["factura"].is_null());

  json stats = body_of(s.get("/api/master/stats", op));
  // Besides the renewals' invoices, the demo's two waiting receipts: 45 € and 120 € plus VAT.
  EXPECT_DOUBLE_EQ(stats["facturacion"]["total_pendiente"].get<double>(), 653.4 + 163.35 + 54.45 + 145.2);
  EXPECT_EQ(stats["comunidades"]["vencidos"], 0);
}

// Every date worked out and stored stays within four-digit years: a renewal or a receipt's
// period past 9999-12-31 is refused with its reason, and nothing is written or invoiced.
TEST(MasterComunidades, DatesPastTheYear9999AreRefusedAndWriteNothing) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  // A community never invoiced: the renewal's months are the first it bills.
  auto acacias = [&] { return by_name(body_of(s.get("/api/master/comunidades", op)), "Edificio Las Acacias"); };
  const json c = acacias();
  auto facturas = [&] { return body_of(s.get("/api/master/facturas", op)).size(); };

  ASSERT_EQ(s.put(path_of(c), {{"fecha_fin_contrato", "9999-12-31"}}, op)->status, 200);
  const size_t antes = facturas();
  auto r = s.post(path_of(c, "/renovar"), {{"meses", 60}, {"generar_factura", true}}, op);
  EXPECT_EQ(r->status, 400) << r->body;
  EXPECT_FALSE(mensaje_of(r).empty());
  EXPECT_EQ(facturas(), antes);
  EXPECT_EQ(acacias()["fecha_fin_contrato"], "9999-12-31");
  EXPECT_EQ(s.put(path_of(c), {{"notas", "Sigue editable"}}, op)->status, 200);

  // Up to the last day is kept; with every day to the old end billed by hand, the renewal bills
  // the rest of the contract, so no receipt is left: none is suggested and issuing one is refused.
  ASSERT_EQ(s.put(path_of(c), {{"fecha_fin_contrato", "9994-12-31"}}, op)->status, 200);
  const std::string inicio = acacias()["fecha_inicio_contrato"];
  ASSERT_EQ(s.post("/api/master/facturas",
                   {{"comunidad_id", c["id"]},
                    {"concepto", "Cuota del " + tavelo::fecha_es(inicio) + " al 31/12/9994"},
                    {"base_imponible", 10},
                    {"estado", "pagada"}},
                   op)
                ->status,
            201);
  r = s.post(path_of(c, "/renovar"), {{"meses", 60}, {"generar_factura", true}}, op);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(body_of(r)["fecha_fin_contrato"], "9999-12-31");
  EXPECT_EQ(mensaje_of(r).rfind("Contrato renovado hasta el 31/12/9999.", 0), 0u) << mensaje_of(r);
  for (const auto& f : body_of(s.get("/api/master/facturas", op))) {
    if (f["comunidad_id"] != c["id"] || f["estado"] != "pendiente") continue;
    auto pagada = s.raw("PATCH", "/api/master/facturas/" + std::to_string(f["id"].get<int64_t>()) + "/estado",
                        R"({"estado":"pagada"})", "application/json", op);
    ASSERT_EQ(pagada->status, 200);
  }
  auto previa = s.get("/api/master/emisiones/previa", op);
  ASSERT_EQ(previa->status, 200);
  for (const auto& l : body_of(previa)["items"]) EXPECT_NE(l["id"], c["id"]) << l;
  const size_t con_renovacion = facturas();
  r = s.post("/api/master/emisiones/generar", {{"comunidad_id", c["id"]}}, op);
  EXPECT_EQ(r->status, 409) << r->body;
  EXPECT_FALSE(mensaje_of(r).empty());
  EXPECT_EQ(facturas(), con_renovacion);

  // A receipt of the last year that can be kept names its period.
  r = s.post("/api/master/facturas",
             {{"comunidad_id", c["id"]}, {"concepto", "Cuota SaaS Tavelo (Estándar) - Año 9999"}, {"base_imponible", 10}},
             op);
  EXPECT_EQ(r->status, 201) << r->body;
}

TEST(MasterComunidades, SwitchBindsANewTokenToTheCommunity) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  json acacias = by_name(body_of(s.get("/api/master/comunidades", op)), "Edificio Las Acacias");
  auto r = s.post("/api/master/switch/" + std::to_string(acacias["id"].get<int64_t>()), json::object(), op);
  ASSERT_EQ(r->status, 200) << r->body;
  json reply = body_of(r);
  EXPECT_EQ(reply["comunidad"], json({{"id", acacias["id"]}, {"nombre", "Edificio Las Acacias"}, {"cif", "H28000003"}}));
  std::string nuevo = reply["token"];
  EXPECT_NE(nuevo, op);
  json me = body_of(s.get("/api/auth/me", nuevo))["usuario"];
  EXPECT_EQ(me["comunidad_id"], acacias["id"]);
  EXPECT_EQ(me["rol"], "superadmin");
  EXPECT_EQ(body_of(s.get("/api/configuracion", nuevo))["nombre"], "Edificio Las Acacias");
  // The earlier token keeps its own community.
  EXPECT_EQ(body_of(s.get("/api/auth/me", op))["usuario"]["comunidad_id"], 1);
}

TEST(MasterComunidades, ContractDates) {
  using tavelo::dias_entre;
  using tavelo::sumar_meses;
  EXPECT_EQ(sumar_meses("2026-01-31", 1), "2026-02-28");
  EXPECT_EQ(sumar_meses("2024-02-29", 12), "2025-02-28");
  EXPECT_EQ(sumar_meses("2026-11-15", 3), "2027-02-15");
  EXPECT_EQ(dias_entre("2026-12-31", "2027-01-01"), 1);
  EXPECT_EQ(dias_entre("2027-03-01", "2027-02-28"), -1);
}

// "If-None-Match: *" matches whatever a read has to send: a list kept as sent and a reply
// built for each read are both answered 304, without a body, to GET and HEAD alike.
TEST(MasterComunidades, IfNoneMatchStarIsNotModified) {
  TestServer s;
  const std::string op = s.login("operador@demo.test");
  for (const char* path : {"/api/master/comunidades", "/api/master/stats"}) {
    for (const char* method : {"GET", "HEAD"}) {
      httplib::Request req;
      req.method = method;
      req.path = path;
      req.headers = {{"Authorization", "Bearer " + op}, {"If-None-Match", "*"}};
      auto r = s.client().send(req);
      ASSERT_TRUE(r) << method << " " << path;
      EXPECT_EQ(r->status, 304) << method << " " << path;
      EXPECT_TRUE(r->body.empty()) << method << " " << path;
      EXPECT_FALSE(r->get_header_value("ETag").empty()) << method << " " << path;
    }
  }
}

// An unpaid receipt past its due date makes its community "vencido" from the day after, with no
// write in between: in the operator's list, and so in its "pago_pendiente" filter, which reads it.
TEST(MasterComunidades, AReceiptPastItsDueDateReadsOverdueWithNoWrite) {
  auto reloj = [](const std::string& dia) { return std::vector<std::string>{"TAVELO_RELOJ_FIJO=" + dia + "T10:00"}; };
  std::optional<TestServer> s;
  s.emplace(true, reloj("2027-03-10"));
  const std::string op = s->login("operador@demo.test");
  auto alta = s->post("/api/master/comunidades",
                      {{"nombre", "Comunidad Morosa"}, {"precio_suscripcion", 45}, {"ciclo_facturacion", "mensual"}}, op);
  ASSERT_EQ(alta->status, 201) << alta->body;
  // Due on 25/03, beside the demo's two receipts due on 20/03.
  auto r = s->post("/api/master/emisiones/generar", {{"comunidad_id", body_of(alta)["comunidad"]["id"]}}, op);
  ASSERT_EQ(r->status, 201) << r->body;
  ASSERT_EQ(body_of(r)["facturas"][0]["fecha_vencimiento"], "2027-03-25");
  const std::vector<std::string> morosas = {"Comunidad Morosa", "Comunidad de Propietarios Los Olivos",
                                            "Residencial Mirador del Puerto"};
  struct Caso {
    std::string dia;
    std::string olivos_y_mirador;  // due on 20/03
    std::string morosa;            // due on 25/03
  };
  for (const Caso& c : {Caso{"2027-03-10", "pendiente", "pendiente"}, Caso{"2027-03-21", "vencido", "pendiente"},
                        Caso{"2027-03-25", "vencido", "pendiente"}, Caso{"2027-05-10", "vencido", "vencido"}}) {
    if (c.dia != "2027-03-10") restart_on_copy(s, reloj(c.dia));
    json list = body_of(s->get("/api/master/comunidades", op));
    EXPECT_EQ(by_name(list, morosas[0])["estado_pago"], c.morosa) << c.dia;
    for (size_t k = 1; k < morosas.size(); ++k)
      EXPECT_EQ(by_name(list, morosas[k])["estado_pago"], c.olivos_y_mirador) << c.dia << " " << morosas[k];
  }
}

// The monthly recurring revenue counts the contracts running today, each at its price per month:
// not one that has ended or not yet begun, nor a suspended one, however much it was worth.
TEST(MasterComunidades, MrrCountsOnlyContractsRunningToday) {
  TestServer s(true, {"TAVELO_RELOJ_FIJO=2027-06-15T10:00"});
  const std::string op = s.login("operador@demo.test");
  struct Caso {
    const char* nombre;
    double precio;
    const char* ciclo;
    json inicio, fin;
    const char* estado;
    double al_mes;  // what it adds to the MRR
  };
  const Caso casos[] = {
      {"Termina hoy", 30, "mensual", "2026-06-16", "2027-06-15", "activa", 30},
      {"Empieza hoy, sin fin", 300, "anual", "2027-06-15", nullptr, "activa", 25},
      {"Sin fechas", 60, "trimestral", nullptr, nullptr, "activa", 20},
      {"Terminó ayer", 1000, "mensual", "2026-06-15", "2027-06-14", "activa", 0},
      {"Empieza mañana", 2000, "mensual", "2027-06-16", "2028-06-15", "activa", 0},
      {"Suspendida en curso", 3000, "mensual", "2027-01-01", "2027-12-31", "suspendida", 0},
  };
  double esperado = 125;  // the demo's contracts, all running
  for (const Caso& c : casos) {
    auto r = s.post("/api/master/comunidades",
                    {{"nombre", c.nombre}, {"precio_suscripcion", c.precio}, {"ciclo_facturacion", c.ciclo},
                     {"fecha_inicio_contrato", c.inicio}, {"fecha_fin_contrato", c.fin}, {"estado", c.estado}},
                    op);
    ASSERT_EQ(r->status, 201) << c.nombre << " " << r->body;
    esperado += c.al_mes;
    EXPECT_DOUBLE_EQ(body_of(s.get("/api/master/stats", op))["comunidades"]["mrr"].get<double>(), esperado) << c.nombre;
  }
}
