// Subscription receipts and card payment through the stand-in checkout: community scoping,
// who may pay, the return address, and exactly one payment however often it is confirmed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

json receipts(const TestServer& s, const std::string& token) {
  return body_of(s.get("/api/pagos/mis-recibos", token))["facturas"];
}

json pending_invoice(const TestServer& s, const std::string& token) {
  for (const auto& f : receipts(s, token))
    if (f["estado"] == "pendiente") return f;
  return json();
}

json invoice(const TestServer& s, const std::string& token, int64_t id) {
  for (const auto& f : receipts(s, token))
    if (f["id"] == id) return f;
  return json();
}

std::string session_of(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
  std::string url = body_of(r).value("url", "");
  return url.substr(url.rfind('/') + 1);
}

httplib::Result form_post(const TestServer& s, const std::string& path) {
  return s.client().Post(path, "", "application/x-www-form-urlencoded");
}

}  // namespace

TEST(Pagos, ReceiptsAreTheTokensCommunitysAndBoardOnly) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  json recibos = body_of(s.get("/api/pagos/mis-recibos", admin));
  ASSERT_EQ(recibos["facturas"].size(), 2u);
  EXPECT_EQ(recibos["total_pendientes"], 1);
  for (const auto& f : recibos["facturas"]) {
    EXPECT_EQ(f["comunidad_nombre"], "Comunidad de Propietarios Los Olivos");
    EXPECT_TRUE(f["total"].is_number());
    EXPECT_DOUBLE_EQ(f["total"].get<double>(), 54.45);
  }
  // Each demo receipt bills what its community's contract says: Los Olivos, Estándar at 45 € a
  // month; the Mirador, Personalizado at 120 € a quarter by direct debit.
  for (const auto& f : recibos["facturas"])
    EXPECT_TRUE(f["concepto"].get<std::string>().starts_with("Cuota SaaS Tavelo (Estándar) - ")) << f["concepto"];
  json otra = body_of(s.get("/api/pagos/mis-recibos", s.login("admin2@demo.test")));
  ASSERT_EQ(otra["facturas"].size(), 1u);
  const json& mirador = otra["facturas"][0];
  EXPECT_EQ(mirador["comunidad_nombre"], "Residencial Mirador del Puerto");
  EXPECT_TRUE(mirador["concepto"].get<std::string>().starts_with("Cuota SaaS Tavelo (Personalizado) - "))
      << mirador["concepto"];
  EXPECT_NE(mirador["concepto"].get<std::string>().find("trimestre"), std::string::npos) << mirador["concepto"];
  EXPECT_DOUBLE_EQ(mirador["base_imponible"].get<double>(), 120.0);
  EXPECT_EQ(mirador["metodo_pago"], "domiciliacion");
  EXPECT_EQ(s.get("/api/pagos/mis-recibos", s.login("operador@demo.test"))->status, 200);

  std::string vecino = s.login("vecino1@demo.test");
  for (int i = 0; i < 3; ++i) {
    auto r = i == 0   ? s.get("/api/pagos/mis-recibos", vecino)
             : i == 1 ? s.post("/api/pagos/crear-checkout-session", {{"factura_id", 1}}, vecino)
                      : s.get("/api/pagos/verificar-sesion/abc", vecino);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  EXPECT_EQ(s.get("/api/pagos/mis-recibos")->status, 401);
}

TEST(Pagos, PayThroughTheCheckoutOnceAndReturnToThePage) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  json f = pending_invoice(s, admin);
  int64_t id = f["id"];
  auto created = s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin);
  std::string url = body_of(created)["url"];
  EXPECT_EQ(url.rfind(s.origin() + "/api/checkout/", 0), 0u) << url;
  std::string sid = session_of(created);
  EXPECT_EQ(sid.size(), 64u);

  auto page = s.get("/api/checkout/" + sid);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page->body.find(f["numero_factura"].get<std::string>()), std::string::npos);
  EXPECT_NE(page->body.find("54,45 €"), std::string::npos);

  EXPECT_FALSE(body_of(s.get("/api/pagos/verificar-sesion/" + sid, admin))["pagado"].get<bool>());
  auto paid = form_post(s, "/api/checkout/" + sid + "/pagar");
  ASSERT_EQ(paid->status, 303);
  std::string expected = kPageOrigin + "/?pago_stripe=success&session_id=" + sid + "&factura=" +
                         f["numero_factura"].get<std::string>();
  EXPECT_EQ(paid->get_header_value("Location"), expected);

  json after = invoice(s, admin, id);
  EXPECT_EQ(after["estado"], "pagada");
  EXPECT_EQ(after["metodo_pago"], "tarjeta");
  EXPECT_FALSE(after["fecha_pago"].is_null());
  EXPECT_TRUE(body_of(s.get("/api/pagos/verificar-sesion/" + sid, admin))["pagado"].get<bool>());
  EXPECT_EQ(body_of(s.get("/api/pagos/mis-recibos", admin))["total_pendientes"], 0);

  // A replayed confirmation returns to the page again and changes nothing.
  EXPECT_EQ(form_post(s, "/api/checkout/" + sid + "/pagar")->get_header_value("Location"), expected);
  EXPECT_EQ(invoice(s, admin, id), after);
  // A paid invoice opens no new checkout.
  auto again = s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin);
  EXPECT_EQ(again->status, 409);
  EXPECT_FALSE(mensaje_of(again).empty());

  // The session id is all paying takes: the request log keeps every path that carried it, with the
  // id masked, however the path was escaped.
  EXPECT_EQ(s.get("/api/%63heckout/" + sid)->status, 200);
  EXPECT_EQ(s.get("/api/checkout/" + sid + "/otra")->status, 404);
  const std::string log = s.log();
  EXPECT_EQ(log.find(sid), std::string::npos);
  EXPECT_EQ(log.find(sid.substr(0, 16)), std::string::npos);
  for (const char* line : {"GET /api/checkout/*** 200", "POST /api/checkout/***/pagar 303",
                           "GET /api/pagos/verificar-sesion/*** 200", "GET /api/checkout/***/otra 404"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The error stream masks the session id as the request log does: a payment refused because the
// database is held elsewhere names its path with "***", however the path was escaped.
TEST(Pagos, ABusyDatabaseLogsNoSessionId) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string sid = session_of(
      s.post("/api/pagos/crear-checkout-session", {{"factura_id", pending_invoice(s, admin)["id"]}}, admin));
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  db.exec_script("BEGIN IMMEDIATE");
  std::vector<std::thread> payers;
  for (const std::string path : {"/api/checkout/" + sid + "/pagar", "/api/%63heckout/" + sid + "/pagar"})
    payers.emplace_back([&s, path] { EXPECT_EQ(form_post(s, path)->status, 503) << path; });
  for (auto& t : payers) t.join();
  db.exec_script("ROLLBACK");

  std::ifstream in(s.data_dir() + "/server.err");
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err.find(sid.substr(0, 16)), std::string::npos) << err;
  size_t masked = 0;
  for (size_t at = 0; (at = err.find("database unavailable in POST /api/checkout/***/pagar", at)) != std::string::npos;
       ++at)
    ++masked;
  EXPECT_EQ(masked, 2u) << err;
}

TEST(Pagos, ForeignForgedAndCancelledSessionsPayNothing) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  int64_t mine = pending_invoice(s, admin)["id"];
  int64_t theirs = pending_invoice(s, admin2)["id"];

  // Another community's invoice is not found; a body without an integer id is refused.
  EXPECT_EQ(s.post("/api/pagos/crear-checkout-session", {{"factura_id", theirs}}, admin)->status, 404);
  EXPECT_EQ(s.post("/api/pagos/crear-checkout-session", {{"factura_id", "1"}}, admin)->status, 400);
  EXPECT_EQ(s.post("/api/pagos/crear-checkout-session", json::object(), admin)->status, 400);

  std::string sid = session_of(s.post("/api/pagos/crear-checkout-session", {{"factura_id", mine}}, admin));
  // Another community's board cannot confirm it, nor can a made-up id.
  for (const std::string& path : {"/api/pagos/verificar-sesion/" + sid, std::string("/api/pagos/verificar-sesion/x")}) {
    auto r = s.get(path, path.find(sid) != std::string::npos ? admin2 : admin);
    EXPECT_EQ(r->status, 404);
    EXPECT_FALSE(body_of(r)["pagado"].get<bool>());
  }
  EXPECT_EQ(s.get("/api/checkout/" + std::string(64, 'a'))->status, 404);
  EXPECT_EQ(form_post(s, "/api/checkout/" + std::string(64, 'a') + "/pagar")->status, 404);

  auto cancelled = form_post(s, "/api/checkout/" + sid + "/cancelar");
  EXPECT_EQ(cancelled->status, 303);
  EXPECT_EQ(cancelled->get_header_value("Location"), kPageOrigin + "/?pago_stripe=cancel");
  // An abandoned session stays abandoned: paying it afterwards charges nothing.
  EXPECT_EQ(form_post(s, "/api/checkout/" + sid + "/pagar")->get_header_value("Location"),
            kPageOrigin + "/?pago_stripe=cancel");
  EXPECT_EQ(invoice(s, admin, mine)["estado"], "pendiente");
  EXPECT_FALSE(body_of(s.get("/api/pagos/verificar-sesion/" + sid, admin))["pagado"].get<bool>());
}

// Confirmations racing each other: 20 of one session, and 20 checkouts of one invoice each
// confirmed at once. The invoice is paid exactly once.
TEST(Pagos, ConcurrentConfirmationsPayOnce) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  int64_t id = pending_invoice(s, admin)["id"];
  auto started = std::chrono::steady_clock::now();

  std::string one = session_of(s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin));
  std::vector<std::string> many;
  {
    std::vector<std::thread> threads;
    std::vector<std::string> ids(20);
    for (int i = 0; i < 20; ++i)
      threads.emplace_back([&, i] {
        ids[i] = session_of(s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin));
      });
    for (auto& t : threads) t.join();
    many = ids;
  }
  std::atomic<int> to_success{0};
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i) {
      threads.emplace_back([&] {
        auto r = form_post(s, "/api/checkout/" + one + "/pagar");
        if (r && r->get_header_value("Location").find("success") != std::string::npos) ++to_success;
      });
      threads.emplace_back([&, i] { form_post(s, "/api/checkout/" + many[i] + "/pagar"); });
    }
    for (auto& t : threads) t.join();
  }
  int paid_sessions = 0;
  for (const auto& sid : many)
    paid_sessions += body_of(s.get("/api/pagos/verificar-sesion/" + sid, admin))["pagado"].get<bool>();
  bool one_paid = body_of(s.get("/api/pagos/verificar-sesion/" + one, admin))["pagado"].get<bool>();
  EXPECT_EQ(paid_sessions + (one_paid ? 1 : 0), 1);
  EXPECT_EQ(to_success.load(), one_paid ? 20 : 0);
  EXPECT_EQ(invoice(s, admin, id)["estado"], "pagada");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("21 checkouts and 40 concurrent confirmations: %lld ms\n", static_cast<long long>(ms.count()));
}

// The operator reopens a card-paid invoice: while it is reopened the session no longer counts as
// paid, and posting its old checkout page again collects nothing and says so. Once the invoice
// is paid again, by hand or by another session, the old session reads paid again: the same
// reading a database written by the previous release gives the same history (it kept no record
// of the reopening), and a session never asks to pay an invoice that stands paid.
TEST(Pagos, AReopenedInvoiceIsNoLongerPaidByItsOldSession) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string op = s.login("operador@demo.test");
  int64_t id = pending_invoice(s, admin)["id"];
  const std::string estado_path = "/api/master/facturas/" + std::to_string(id) + "/estado";
  auto set_estado = [&](const char* estado) {
    auto r = s.raw("PATCH", estado_path, json({{"estado", estado}}).dump(), "application/json", op);
    ASSERT_EQ(r->status, 200) << r->body;
  };
  auto pagado = [&](const std::string& sid) {
    return body_of(s.get("/api/pagos/verificar-sesion/" + sid, admin))["pagado"].get<bool>();
  };
  std::string old = session_of(s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin));
  ASSERT_EQ(form_post(s, "/api/checkout/" + old + "/pagar")->status, 303);
  ASSERT_TRUE(pagado(old));
  set_estado("pagada");  // marked paid again: still this session's payment
  EXPECT_TRUE(pagado(old));

  set_estado("pendiente");
  EXPECT_FALSE(pagado(old));
  for (bool replay : {false, true}) {
    auto r = replay ? form_post(s, "/api/checkout/" + old + "/pagar") : s.get("/api/checkout/" + old);
    EXPECT_EQ(r->get_header_value("Location"), "") << replay;
    EXPECT_EQ(r->body.find("checkout-pagar"), std::string::npos) << replay;
    EXPECT_NE(r->body.find("no se ha cobrado nada"), std::string::npos) << replay << r->body;
  }
  EXPECT_EQ(invoice(s, admin, id)["estado"], "pendiente");
  EXPECT_FALSE(pagado(old));
  EXPECT_EQ(body_of(s.get("/api/pagos/mis-recibos", admin))["total_pendientes"], 1);

  set_estado("pagada");  // by hand
  EXPECT_TRUE(pagado(old));
  EXPECT_NE(form_post(s, "/api/checkout/" + old + "/pagar")->get_header_value("Location").find("pago_stripe=success"),
            std::string::npos);
  set_estado("pendiente");
  std::string fresh = session_of(s.post("/api/pagos/crear-checkout-session", {{"factura_id", id}}, admin));
  ASSERT_EQ(form_post(s, "/api/checkout/" + fresh + "/pagar")->status, 303);
  EXPECT_TRUE(pagado(fresh));
  EXPECT_TRUE(pagado(old));
}
