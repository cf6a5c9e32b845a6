// The operator's invoices and fee emissions through real HTTP: amounts in cents on the wire as
// euros, numbering, refusals that store nothing, payment dates, the emission classes and totals,
// and issuing exactly once per community even when runs overlap.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/db.hpp"
#include "db/facturas_store.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

struct Cliente {
  Cliente(std::string n, std::string p = "Estándar", int64_t precio = 4500, std::string c = "mensual",
          std::optional<std::string> i = std::nullopt, std::string m = "transferencia")
      : nombre(std::move(n)), plan(std::move(p)), precio_cents(precio), ciclo(std::move(c)), iban(std::move(i)),
        metodo(std::move(m)) {}
  std::string nombre;
  std::string plan;
  int64_t precio_cents;
  std::string ciclo;
  std::optional<std::string> iban;
  std::string metodo;
};

// Client communities are written straight into the database: their editor is another family's.
int64_t alta(const TestServer& s, const Cliente& c) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  std::string cif = "H";
  cif += std::to_string(std::hash<std::string>{}(c.nombre) % 100000000);
  std::string direccion = "Calle ";
  direccion += c.nombre + " 1";
  db.exec(
      "INSERT INTO comunidades (nombre, cif, direccion, plan, precio_cents, ciclo_facturacion, metodo_pago, iban,"
      " contacto_nombre) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      c.nombre, cif, direccion, c.plan, c.precio_cents, c.ciclo, c.metodo, c.iban, "Contacto " + c.nombre);
  return db.last_insert_id();
}

std::string estado_pago(const TestServer& s, int64_t comunidad) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto q = db.query("SELECT estado_pago FROM comunidades WHERE id = ?1", comunidad);
  return q.step() ? q.text(0) : "";
}

httplib::Result patch(const TestServer& s, const std::string& path, const json& body, const std::string& token) {
  return s.raw("PATCH", path, body.dump(), "application/json", token);
}

httplib::Result del(const TestServer& s, const std::string& path, const std::string& token) {
  return s.raw("DELETE", path, "", "", token);
}

json factura(const std::string& token, const TestServer& s, int64_t id) {
  for (auto& f : body_of(s.get("/api/master/facturas", token)))
    if (f["id"] == id) return f;
  return json();
}

json linea(const json& previa, int64_t id) {
  for (auto& l : previa["items"])
    if (l["id"] == id) return l;
  return json();
}

json nueva(int64_t comunidad, double base, json iva = 21) {
  return {{"comunidad_id", comunidad}, {"numero_factura", nullptr}, {"concepto", "Cuota SaaS"},
          {"base_imponible", base},    {"iva_porcentaje", iva},     {"fecha_emision", "2026-05-01"},
          {"fecha_vencimiento", "2026-05-31"}, {"estado", "pendiente"}, {"metodo_pago", "domiciliacion"},
          {"notas", nullptr}};
}

}  // namespace

TEST(MasterFacturas, CreateNumberTotalsAndRefusals) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  int64_t c = alta(s, {"Finca \"La Noria\"; bloque 2"});

  auto r = s.post("/api/master/facturas", nueva(c, 45), op);
  ASSERT_EQ(r->status, 201) << r->body;
  json f = body_of(r);
  EXPECT_TRUE(std::regex_match(f["numero_factura"].get<std::string>(), std::regex(R"(FAC-2026-\d{3})")));
  EXPECT_EQ(f["comunidad_nombre"], "Finca \"La Noria\"; bloque 2");
  EXPECT_EQ(f["comunidad_direccion"], "Calle Finca \"La Noria\"; bloque 2 1");
  EXPECT_TRUE(f["comunidad_cif"].is_string());
  EXPECT_TRUE(f["base_imponible"].is_number() && f["total"].is_number());
  EXPECT_DOUBLE_EQ(f["total"].get<double>(), 54.45);
  EXPECT_EQ(f["estado"], "pendiente");
  EXPECT_TRUE(f["fecha_pago"].is_null());

  // Totals in cents: half a cent rounds away from zero; a fractional rate is kept.
  struct Caso {
    double base;
    double iva;
    double total;
  };
  for (const Caso& k : {Caso{100, 10, 110}, Caso{99.99, 10.5, 110.49}, Caso{0.05, 10, 0.06}, Caso{0.1, 21, 0.12},
                        Caso{1234.56, 0, 1234.56}}) {
    auto ok = s.post("/api/master/facturas", nueva(c, k.base, k.iva), op);
    ASSERT_EQ(ok->status, 201) << ok->body;
    EXPECT_DOUBLE_EQ(body_of(ok)["total"].get<double>(), k.total) << k.base << " " << k.iva;
    EXPECT_DOUBLE_EQ(body_of(ok)["iva_porcentaje"].get<double>(), k.iva);
  }
  // Without a rate the default is 21.
  json sin_iva = nueva(c, 10);
  sin_iva.erase("iva_porcentaje");
  EXPECT_DOUBLE_EQ(body_of(s.post("/api/master/facturas", sin_iva, op))["total"].get<double>(), 12.1);

  // Automatic numbers follow on; a number in use is refused whatever its letter case.
  json manual = nueva(c, 10);
  manual["numero_factura"] = "  FAC-2026-900 ";
  EXPECT_EQ(body_of(s.post("/api/master/facturas", manual, op))["numero_factura"], "FAC-2026-900");
  EXPECT_EQ(body_of(s.post("/api/master/facturas", nueva(c, 1), op))["numero_factura"], "FAC-2026-901");
  size_t antes = body_of(s.get("/api/master/facturas", op)).size();
  for (const char* n : {"FAC-2026-900", "fac-2026-900"}) {
    manual["numero_factura"] = n;
    auto dup = s.post("/api/master/facturas", manual, op);
    EXPECT_EQ(dup->status, 409);
    EXPECT_NE(mensaje_of(dup).find(n), std::string::npos) << mensaje_of(dup);
  }

  // Bad input: a Spanish message and nothing stored.
  struct Malo {
    const char* campo;
    json valor;
    int status;
  };
  const Malo malos[] = {
      {"base_imponible", -1, 400},      {"base_imponible", "45", 400},   {"base_imponible", nullptr, 400},
      {"base_imponible", 1e12, 400},    {"iva_porcentaje", 100.5, 400},  {"iva_porcentaje", "21", 400},
      {"iva_porcentaje", -1, 400},      {"concepto", "   ", 400},        {"comunidad_id", 999999, 404},
      {"comunidad_id", "1", 400},       {"comunidad_id", nullptr, 400},  {"fecha_emision", "2026-02-30", 400},
      {"estado", "cobrada", 400},       {"metodo_pago", "cheque", 400},  {"fecha_vencimiento", "2026-04-30", 400},
  };
  for (const auto& m : malos) {
    json b = nueva(c, 45);
    b[m.campo] = m.valor;
    auto bad = s.post("/api/master/facturas", b, op);
    EXPECT_EQ(bad->status, m.status) << m.campo << " " << m.valor.dump();
    EXPECT_FALSE(mensaje_of(bad).empty());
  }
  EXPECT_EQ(body_of(s.get("/api/master/facturas", op)).size(), antes);
  // Due on the day of issue is fine.
  json mismo_dia = nueva(c, 45);
  mismo_dia["fecha_vencimiento"] = mismo_dia["fecha_emision"];
  EXPECT_EQ(s.post("/api/master/facturas", mismo_dia, op)->status, 201);
}

TEST(MasterFacturas, StateChangesDeleteAndRoles) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  std::string admin = s.login("admin@demo.test");
  int64_t c = alta(s, {"Edificio Sol"});
  json b = nueva(c, 45);
  b["fecha_vencimiento"] = "2999-01-01";
  int64_t id = body_of(s.post("/api/master/facturas", b, op))["id"];
  const std::string path = "/api/master/facturas/" + std::to_string(id);
  EXPECT_EQ(estado_pago(s, c), "pendiente");
  int64_t atrasada = alta(s, {"Edificio Luna"});
  json vencida = nueva(atrasada, 45);
  vencida["fecha_emision"] = "2000-12-01";
  vencida["fecha_vencimiento"] = "2001-01-01";
  ASSERT_EQ(s.post("/api/master/facturas", vencida, op)->status, 201);
  EXPECT_EQ(estado_pago(s, atrasada), "vencido");

  ASSERT_EQ(patch(s, path + "/estado", {{"estado", "pagada"}}, op)->status, 200);
  EXPECT_EQ(factura(op, s, id)["fecha_pago"], tavelo::today_iso());
  EXPECT_EQ(estado_pago(s, c), "al_dia");
  ASSERT_EQ(patch(s, path + "/estado", {{"estado", "anulada"}}, op)->status, 200);
  EXPECT_TRUE(factura(op, s, id)["fecha_pago"].is_null());
  ASSERT_EQ(patch(s, path + "/estado", {{"estado", "pendiente"}}, op)->status, 200);
  EXPECT_EQ(estado_pago(s, c), "pendiente");

  for (json bad : {json{{"estado", "cobrada"}}, json::object(), json{{"estado", 1}}})
    EXPECT_EQ(patch(s, path + "/estado", bad, op)->status, 400) << bad.dump();
  EXPECT_EQ(patch(s, "/api/master/facturas/999999/estado", {{"estado", "pagada"}}, op)->status, 404);

  // Back office only: the board of a community is refused, a missing token is 401.
  EXPECT_EQ(s.get("/api/master/facturas", admin)->status, 403);
  EXPECT_EQ(s.post("/api/master/facturas", nueva(c, 1), admin)->status, 403);
  EXPECT_EQ(patch(s, path + "/estado", {{"estado", "pagada"}}, admin)->status, 403);
  EXPECT_EQ(del(s, path, admin)->status, 403);
  EXPECT_EQ(s.get("/api/master/emisiones/previa", admin)->status, 403);
  EXPECT_EQ(s.post("/api/master/emisiones/generar", json::object(), admin)->status, 403);
  EXPECT_EQ(s.get("/api/master/facturas")->status, 401);

  ASSERT_EQ(del(s, path, op)->status, 200);
  EXPECT_TRUE(factura(op, s, id).is_null());
  EXPECT_EQ(estado_pago(s, c), "al_dia");
  EXPECT_EQ(del(s, path, op)->status, 404);
}

TEST(MasterEmisiones, PreviewClassesTotalsAndSingleIssue) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  int64_t gratis = alta(s, {"A Gratuita", "Gratuito", 3000});
  int64_t cero = alta(s, {"B Sin cuota", "Estándar", 0});
  int64_t listo = alta(s, {"C Lista", "Estándar", 4500, "mensual", "ES12 3456 7890 1234 5678 9012", "domiciliacion"});
  int64_t trimestral = alta(s, {"D Trimestral", "Personalizado", 945, "trimestral"});
  int64_t cobro = alta(s, {"E En cobro", "Estándar", 4500});
  int64_t pagada = alta(s, {"F Pagada", "Estándar", 1000, "anual"});
  ASSERT_EQ(s.post("/api/master/facturas", nueva(cobro, 45), op)->status, 201);
  json pf = nueva(pagada, 10);
  pf["estado"] = "pagada";
  int64_t pagada_id = body_of(s.post("/api/master/facturas", pf, op))["id"];

  json previa = body_of(s.get("/api/master/emisiones/previa", op));
  json l = linea(previa, listo);
  EXPECT_EQ(l["estado_emision"], "listo");
  EXPECT_DOUBLE_EQ(l["cuota_base"].get<double>(), 45);
  EXPECT_DOUBLE_EQ(l["iva_importe"].get<double>(), 9.45);
  EXPECT_DOUBLE_EQ(l["cuota_total"].get<double>(), 54.45);
  EXPECT_EQ(l["iban"], "ES12 3456 7890 1234 5678 9012");
  EXPECT_TRUE(l["ultima_factura_numero"].is_null());
  EXPECT_NE(l["concepto_sugerido"].get<std::string>().find("Cuota SaaS Tavelo (Estándar) - "), std::string::npos);
  EXPECT_NE(linea(previa, trimestral)["concepto_sugerido"].get<std::string>().find("trimestre de"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(linea(previa, trimestral)["cuota_total"].get<double>(), 11.43);  // 9,45 € and 1,98 € of VAT
  EXPECT_EQ(linea(previa, cobro)["estado_emision"], "pendiente_cobro");
  EXPECT_TRUE(linea(previa, cobro)["factura_pendiente_id"].is_number());
  EXPECT_EQ(linea(previa, pagada)["estado_emision"], "listo");
  EXPECT_EQ(linea(previa, pagada)["ultima_factura_id"], pagada_id);
  EXPECT_EQ(linea(previa, pagada)["ultima_factura_estado"], "pagada");

  // The totals cover exactly the lines the page calls ready: no free plan, no zero base, none in collection.
  int64_t count = 0;
  double base = 0, total = 0;
  for (auto& it : previa["items"]) {
    std::string plan = tavelo::to_lower_ascii(it["plan"].get<std::string>());
    bool libre = plan == "gratuito" || it["cuota_base"].get<double>() == 0;
    bool en_cobro = it["estado_emision"] == "pendiente_cobro";
    if (libre || en_cobro) continue;
    ++count;
    base += it["cuota_base"].get<double>();
    total += it["cuota_total"].get<double>();
  }
  EXPECT_EQ(previa["totales"]["count_listos"], count);
  EXPECT_GE(count, 3);
  EXPECT_NEAR(previa["totales"]["base_a_emitir"].get<double>(), base, 1e-9);
  EXPECT_NEAR(previa["totales"]["total_a_emitir"].get<double>(), total, 1e-9);

  // One line from the preview, with its edited concept; a second issue is refused.
  auto r = s.post("/api/master/emisiones/generar",
                  {{"comunidad_id", listo}, {"concepto", " Cuota mayo "}, {"base_imponible", 45}}, op);
  ASSERT_EQ(r->status, 201) << r->body;
  json f = body_of(r)["facturas"][0];
  EXPECT_EQ(f["concepto"], "Cuota mayo");
  EXPECT_EQ(f["estado"], "pendiente");
  EXPECT_EQ(f["metodo_pago"], "domiciliacion");
  EXPECT_DOUBLE_EQ(f["total"].get<double>(), 54.45);
  EXPECT_EQ(f["fecha_emision"], tavelo::today_iso());
  EXPECT_EQ(f["fecha_vencimiento"], tavelo::sumar_dias(tavelo::today_iso(), 15));
  EXPECT_NE(body_of(r)["mensaje"].get<std::string>().find(f["numero_factura"].get<std::string>()), std::string::npos);
  EXPECT_EQ(linea(body_of(s.get("/api/master/emisiones/previa", op)), listo)["estado_emision"], "pendiente_cobro");
  EXPECT_EQ(estado_pago(s, listo), "pendiente");

  for (int64_t id : {listo, cobro, gratis, cero}) {
    auto again = s.post("/api/master/emisiones/generar", {{"comunidad_id", id}}, op);
    EXPECT_EQ(again->status, 409) << id;
    EXPECT_FALSE(mensaje_of(again).empty());
  }
  EXPECT_EQ(s.post("/api/master/emisiones/generar", {{"comunidad_id", 999999}}, op)->status, 404);
  EXPECT_EQ(s.post("/api/master/emisiones/generar", {{"comunidad_id", "x"}}, op)->status, 400);
  for (json base : {json(-3), json(0), json("9.45")})
    EXPECT_EQ(s.post("/api/master/emisiones/generar", {{"comunidad_id", trimestral}, {"base_imponible", base}}, op)->status,
              400)
        << base;

  // The empty body issues the rest of the ready lines, then there is nothing left.
  auto masiva = s.post("/api/master/emisiones/generar", json::object(), op);
  ASSERT_EQ(masiva->status, 201) << masiva->body;
  EXPECT_EQ(body_of(masiva)["emitidas"], count - 1);
  json despues = body_of(s.get("/api/master/emisiones/previa", op));
  EXPECT_EQ(despues["totales"]["count_listos"], 0);
  EXPECT_EQ(linea(despues, trimestral)["estado_emision"], "pendiente_cobro");
  EXPECT_EQ(linea(despues, gratis)["ultima_factura_id"], nullptr);
  EXPECT_EQ(s.post("/api/master/emisiones/generar", json::object(), op)->status, 409);
}

// The mass issue's message counts receipts, and the communities it leaves out past the ten it
// names, each with its noun in the number it takes.
TEST(MasterEmisiones, TheMassIssueCountsWithTheRightNoun) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  s.post("/api/master/emisiones/generar", json::object(), op);  // the demo's own lines, out of the way
  auto suspendidas = [&](int n, const std::string& prefijo) {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    for (int i = 0; i < n; ++i)
      db.exec("UPDATE comunidades SET estado = 'suspendida' WHERE id = ?1", alta(s, {prefijo + std::to_string(i)}));
  };
  struct Caso {
    int listas, suspendidas;  // added before the run; the demo has one suspended already
    std::string empieza, termina;
  };
  const Caso casos[] = {
      {1, 10, "Se ha emitido 1 recibo por un total de 54,45 €.", "; ni el de 1 comunidad más."},
      {2, 1, "Se han emitido 2 recibos por un total de 108,90 €.", "; ni el de 2 comunidades más."},
  };
  int ronda = 0;
  for (const auto& c : casos) {
    ++ronda;
    for (int i = 0; i < c.listas; ++i) alta(s, {"Lista " + std::to_string(ronda) + "-" + std::to_string(i)});
    suspendidas(c.suspendidas, "Suspendida " + std::to_string(ronda) + "-");
    auto r = s.post("/api/master/emisiones/generar", json::object(), op);
    ASSERT_EQ(r->status, 201) << r->body;
    const std::string m = mensaje_of(r);
    EXPECT_EQ(m.rfind(c.empieza, 0), 0u) << m;
    EXPECT_TRUE(m.size() > c.termina.size() && m.ends_with(c.termina)) << m;
  }
}

TEST(MasterEmisiones, OverlappingRunsBillEachCommunityOnce) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  std::set<int64_t> nuevas;
  for (int i = 0; i < 60; ++i) nuevas.insert(alta(s, {"Cliente " + std::to_string(i)}));
  int64_t esperadas = body_of(s.get("/api/master/emisiones/previa", op))["totales"]["count_listos"];

  // Twenty mass issues and twenty single issues of one community, all at once.
  std::atomic<int64_t> emitidas{0};
  std::atomic<int> individuales_ok{0}, errores{0};
  std::vector<std::thread> hilos;
  int64_t una = *nuevas.begin();
  for (int i = 0; i < 20; ++i) {
    hilos.emplace_back([&] {
      auto r = s.post("/api/master/emisiones/generar", json::object(), op);
      if (r && r->status == 201) emitidas += body_of(r)["emitidas"].get<int64_t>();
      else if (!r || r->status != 409) ++errores;
    });
    hilos.emplace_back([&] {
      auto r = s.post("/api/master/emisiones/generar", {{"comunidad_id", una}}, op);
      if (r && r->status == 201) ++individuales_ok, ++emitidas;
      else if (!r || r->status != 409) ++errores;
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(errores, 0);
  EXPECT_LE(individuales_ok, 1);
  EXPECT_EQ(emitidas, esperadas);

  std::map<int64_t, int> por_comunidad;
  std::set<std::string> numeros;
  for (auto& f : body_of(s.get("/api/master/facturas", op))) {
    ++por_comunidad[f["comunidad_id"].get<int64_t>()];
    EXPECT_TRUE(numeros.insert(f["numero_factura"].get<std::string>()).second) << f["numero_factura"];
  }
  for (int64_t id : nuevas) EXPECT_EQ(por_comunidad[id], 1) << id;
}

namespace {

const char* const kMeses[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                              "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// The name of the month, quarter or year `k` periods after the one holding `fecha`.
std::string periodo(const std::string& ciclo, const std::string& fecha, int k) {
  int anio = std::stoi(fecha.substr(0, 4)), mes = std::stoi(fecha.substr(5, 2)) - 1;
  if (ciclo == "anual") return "Año " + std::to_string(anio + k);
  int paso = ciclo == "trimestral" ? 3 : 1;
  int n = anio * 12 + mes - mes % paso + k * paso;
  if (paso == 3) return std::to_string(n % 12 / 3 + 1) + "º trimestre de " + std::to_string(n / 12);
  return std::string(kMeses[n % 12]) + " de " + std::to_string(n / 12);
}

bool termina_en(const json& texto, const std::string& final) {
  std::string t = texto.get<std::string>();
  return t.size() >= final.size() && t.compare(t.size() - final.size(), final.size(), final) == 0;
}

}  // namespace

// Once a period is invoiced, paid or not, the line moves on to the next one: the preview, a
// single issue and the mass issue never bill it again. Renewals and hand-made invoices that name
// their period count too.
TEST(MasterEmisiones, AnInvoicedPeriodIsNeverProposedOrIssuedAgain) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  const std::string hoy = tavelo::today_iso();
  auto set_estado = [&](int64_t factura, const char* estado) {
    auto r = patch(s, "/api/master/facturas/" + std::to_string(factura) + "/estado", {{"estado", estado}}, op);
    ASSERT_EQ(r->status, 200) << r->body;
  };
  auto linea_de = [&](int64_t comunidad) { return linea(body_of(s.get("/api/master/emisiones/previa", op)), comunidad); };
  auto emitir = [&](const json& body) {
    auto r = s.post("/api/master/emisiones/generar", body, op);
    EXPECT_EQ(r->status, 201) << r->body;
    return body_of(r);
  };
  auto concepto_de = [&](int64_t id) { return factura(op, s, id)["concepto"]; };

  // The demo's quarterly community: its seeded receipt bills the quarter of its issue date.
  json mirador = linea_de(2);
  ASSERT_TRUE(mirador["factura_pendiente_id"].is_number());
  std::string emitida = factura(op, s, mirador["factura_pendiente_id"])["fecha_emision"];
  set_estado(mirador["factura_pendiente_id"], "pagada");
  mirador = linea_de(2);
  EXPECT_EQ(mirador["estado_emision"], "listo");
  EXPECT_TRUE(termina_en(mirador["concepto_sugerido"], periodo("trimestral", emitida, 1))) << mirador["concepto_sugerido"];
  json f = emitir({{"comunidad_id", 2}})["facturas"][0];
  EXPECT_EQ(f["concepto"], mirador["concepto_sugerido"]);

  // A monthly one through every path: a single issue, the mass issue and an edited concept each
  // use their month up; an annulled receipt gives its month back.
  int64_t mensual = alta(s, {"Mensual"});
  EXPECT_TRUE(termina_en(linea_de(mensual)["concepto_sugerido"], periodo("mensual", hoy, 0)));
  int64_t primera = emitir({{"comunidad_id", mensual}})["facturas"][0]["id"];
  set_estado(primera, "pagada");
  json l = linea_de(mensual);
  EXPECT_EQ(l["estado_emision"], "listo");
  EXPECT_TRUE(termina_en(l["concepto_sugerido"], periodo("mensual", hoy, 1))) << l["concepto_sugerido"];
  int64_t segunda = 0;
  json masiva = emitir(json::object());
  for (auto& id : masiva["factura_ids"])
    if (factura(op, s, id)["comunidad_id"] == mensual) segunda = id;
  ASSERT_NE(segunda, 0);
  EXPECT_EQ(concepto_de(segunda), l["concepto_sugerido"]);
  set_estado(segunda, "anulada");
  l = linea_de(mensual);
  EXPECT_EQ(l["estado_emision"], "listo");
  EXPECT_TRUE(termina_en(l["concepto_sugerido"], periodo("mensual", hoy, 1))) << l["concepto_sugerido"];
  int64_t tercera = emitir({{"comunidad_id", mensual}, {"concepto", "Cuota con observaciones"}, {"base_imponible", 45}})
                        ["facturas"][0]["id"];
  set_estado(tercera, "pagada");
  EXPECT_TRUE(termina_en(linea_de(mensual)["concepto_sugerido"], periodo("mensual", hoy, 2)));

  // A renewal's receipt covers its months, up to the contract's new end: nothing is left to offer.
  int64_t renovada = alta(s, {"Renovada"});
  json renovacion = body_of(s.post("/api/master/comunidades/" + std::to_string(renovada) + "/renovar",
                                   {{"meses", 12}, {"generar_factura", true}}, op));
  ASSERT_TRUE(renovacion["factura"].is_object()) << renovacion;
  EXPECT_EQ(linea_de(renovada)["estado_emision"], "pendiente_cobro");
  EXPECT_TRUE(linea_de(renovada)["concepto_sugerido"].is_null()) << linea_de(renovada);
  set_estado(renovacion["factura"]["id"], "pagada");
  EXPECT_TRUE(linea_de(renovada).is_null()) << linea_de(renovada);

  // A hand-made invoice that names this month bills it as well.
  int64_t a_mano = alta(s, {"A mano"});
  json nf = nueva(a_mano, 45);
  nf["concepto"] = "Cuota SaaS Tavelo (Estándar) - " + periodo("mensual", hoy, 0);
  nf["estado"] = "pagada";
  ASSERT_EQ(s.post("/api/master/facturas", nf, op)->status, 201);
  EXPECT_TRUE(termina_en(linea_de(a_mano)["concepto_sugerido"], periodo("mensual", hoy, 1)));
}

// A database from before invoices kept their period: its fee invoices bill the period of their
// issue date in the community's cycle, a renewal's the months its concept names, others none.
TEST(MasterEmisiones, OlderInvoicesGetThePeriodTheyBilled) {
  char dir[] = "/tmp/tavelo-facturas-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/tavelo.db";
  struct Caso {
    const char* ciclo;
    const char* concepto;
    const char* emitida;
    json periodo_inicio, periodo_fin;
  };
  const Caso casos[] = {
      {"mensual", "Cuota SaaS Tavelo (Estándar) - Febrero de 2028", "2028-02-29", "2028-02-01", "2028-02-29"},
      {"trimestral", "Cuota Mensual SaaS Plataforma Tavelo", "2026-11-08", "2026-10-01", "2026-12-31"},
      {"trimestral", "Cuota SaaS Tavelo (Personalizado) - 1º trimestre de 2027", "2027-01-02", "2027-01-01",
       "2027-03-31"},
      {"anual", "Cuota SaaS Tavelo (Estándar) - Año 2026", "2026-07-15", "2026-01-01", "2026-12-31"},
      {"mensual", "Renovación de contrato — Plan Estándar, 6 meses (del 13/12/2026 al 13/06/2027)", "2026-12-13",
       "2026-12-14", "2027-06-13"},
      {"mensual", "Mantenimiento anual", "2026-05-01", nullptr, nullptr},
  };
  {
    tavelo::Db db(path);
    for (const auto& c : casos) {
      db.exec("INSERT INTO comunidades (nombre, ciclo_facturacion) VALUES (?1, ?2)", std::string(c.concepto), c.ciclo);
      db.exec(
          "INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, concepto, base_cents, iva_porcentaje,"
          " iva_cents, total_cents, fecha_emision) VALUES (?1, ?2, 'C', ?3, 100, 21, 21, 121, ?4)",
          db.last_insert_id(), std::string(c.concepto), std::string(c.concepto), c.emitida);
    }
    db.exec_script(
        "DROP INDEX facturas_periodo_por_leer; DROP INDEX facturas_periodos;"
        " ALTER TABLE facturas DROP COLUMN periodo_leido; ALTER TABLE facturas DROP COLUMN periodo_inicio;"
        " ALTER TABLE facturas DROP COLUMN periodo_fin; ALTER TABLE facturas DROP COLUMN pagada_por;"
        " UPDATE esquema_versiones SET version = 2 WHERE familia = 'facturas';");
  }
  tavelo::Db db(path);  // opening migrates
  for (const auto& c : casos) {
    auto q = db.query("SELECT periodo_inicio, periodo_fin, pagada_por FROM facturas WHERE concepto = ?1",
                      std::string(c.concepto));
    ASSERT_TRUE(q.step()) << c.concepto;
    EXPECT_EQ(q.opt_text(0) ? json(*q.opt_text(0)) : json(nullptr), c.periodo_inicio) << c.concepto;
    EXPECT_EQ(q.opt_text(1) ? json(*q.opt_text(1)) : json(nullptr), c.periodo_fin) << c.concepto;
    EXPECT_FALSE(q.opt_text(2).has_value());
  }
  std::filesystem::remove_all(dir);
}

// The period a fee concept names, however it was typed by hand.
TEST(MasterEmisiones, ConceptsNameTheirPeriodInAnyCommonForm) {
  struct Caso {
    const char* concepto;
    std::optional<tavelo::PeriodoCuota> periodo;
  };
  const tavelo::PeriodoCuota enero{"2027-01-01", "2027-01-31"}, febrero{"2027-02-01", "2027-02-28"},
      t1{"2027-01-01", "2027-03-31"}, anio{"2027-01-01", "2027-12-31"};
  const Caso casos[] = {
      {"Cuota SaaS Tavelo (Estándar) - Enero de 2027", enero},
      {"Cuota SaaS Tavelo (Estándar) - año 2027", anio},
      {"CUOTA SAAS TAVELO (ESTÁNDAR) - AÑO 2027", anio},
      {"Cuota SaaS Tavelo (Personalizado) - 1º Trimestre de 2027", t1},
      {"Cuota SaaS Tavelo - 1er trimestre de 2027", t1},
      {"Cuota primer trimestre 2027", t1},
      {"Cuota 1.º trimestre del 2027", t1},
      {"Cuota - 4to trimestre de 2026", tavelo::PeriodoCuota{"2026-10-01", "2026-12-31"}},
      {"Cuota SaaS Tavelo (Estándar) - Enero 2027", enero},
      {"Cuota SaaS Tavelo (Estándar) – Enero de 2027", enero},
      {"Cuota SaaS Tavelo (Estándar) — enero de 2027", enero},
      {"Cuota SaaS Tavelo (Estándar) - Enero de 2027 (prorrateo)", enero},
      {"cuota setiembre de 2027", tavelo::PeriodoCuota{"2027-09-01", "2027-09-30"}},
      {"Cuota SaaS Tavelo - Febrero de 2028", tavelo::PeriodoCuota{"2028-02-01", "2028-02-29"}},
      // Quarters with their letter, the year as "anual", months in figures, a two-digit year.
      {"Cuota 1T 2027", t1},
      {"Cuota T4 2027", tavelo::PeriodoCuota{"2027-10-01", "2027-12-31"}},
      {"Cuota Q1 2027", t1},
      {"Cuota anual 2027", anio},
      {"Cuota 01/2027", enero},
      {"Cuota 1/2027", enero},
      {"Cuota 2027-02", febrero},
      {"Cuota febrero 27", febrero},
      // Two joined: both, and what lies between.
      {"Cuota diciembre 2026 y enero 2027", tavelo::PeriodoCuota{"2026-12-01", "2027-01-31"}},
      {"Cuota diciembre y enero de 2027", tavelo::PeriodoCuota{"2026-12-01", "2027-01-31"}},
      {"Cuota enero a marzo de 2027", t1},
      {"Cuota enero-marzo 2027", t1},
      {"Cuota 1T y 2T 2027", tavelo::PeriodoCuota{"2027-01-01", "2027-06-30"}},
      // Names no period, or is no fee.
      {"Cuota 15/01/2027", std::nullopt},
      {"Cuota 2027-02-15", std::nullopt},
      {"Cuota 13/2027", std::nullopt},
      {"Cuota anual", std::nullopt},
      {"Cuota Mensual SaaS Plataforma Tavelo", std::nullopt},
      {"Cuota de alta", std::nullopt},
      {"Cuota - Enero", std::nullopt},
      {"Cuota - 5º trimestre de 2027", std::nullopt},
      {"Cuota - Enero de 20271", std::nullopt},
      {"Mantenimiento Enero de 2027", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(tavelo::periodo_nombrado(c.concepto), c.periodo) << c.concepto;
}

// A paid invoice typed by hand that names the next period bills it: the preview moves on and
// the mass issue bills the period after, whatever form the concept names it in.
TEST(MasterEmisiones, AHandTypedPeriodIsNotBilledAgain) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  const std::string hoy = tavelo::today_iso();
  const int mes = std::stoi(hoy.substr(5, 2));
  const std::string anio = hoy.substr(0, 4);
  const char* const ordinales[] = {"1er", "2do", "3er", "4to"};
  std::string nombre_mes = periodo("mensual", hoy, 0);
  nombre_mes = nombre_mes.substr(0, nombre_mes.find(' '));
  struct Caso {
    std::string ciclo, nombrado;
  };
  const Caso casos[] = {
      {"anual", "año " + anio},
      {"anual", "AÑO " + anio},
      {"trimestral", std::to_string((mes - 1) / 3 + 1) + "º Trimestre de " + anio},
      {"trimestral", std::string(ordinales[(mes - 1) / 3]) + " trimestre de " + anio},
      {"mensual", nombre_mes + " " + anio},
      {"mensual", "– " + nombre_mes + " de " + anio},
      {"mensual", nombre_mes + " de " + anio + " (prorrateo)"},
  };
  std::map<int64_t, std::string> siguiente;
  for (size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    int64_t id = alta(s, {"A mano " + std::to_string(i), "Estándar", 4500, c.ciclo});
    json f = nueva(id, 45);
    f["concepto"] = "Cuota SaaS Tavelo (Estándar) " + std::string(c.nombrado[0] == '\xE2' ? "" : "- ") + c.nombrado;
    f["estado"] = "pagada";
    ASSERT_EQ(s.post("/api/master/facturas", f, op)->status, 201);
    siguiente[id] = periodo(c.ciclo, hoy, 1);
    EXPECT_TRUE(
        termina_en(linea(body_of(s.get("/api/master/emisiones/previa", op)), id)["concepto_sugerido"], siguiente[id]))
        << f["concepto"];
  }
  auto r = s.post("/api/master/emisiones/generar", json::object(), op);
  ASSERT_EQ(r->status, 201) << r->body;
  const json hechas = body_of(r);
  size_t vistas = 0;
  for (auto& id : hechas["factura_ids"]) {
    json f = factura(op, s, id);
    auto it = siguiente.find(f["comunidad_id"]);
    if (it == siguiente.end()) continue;
    ++vistas;
    EXPECT_TRUE(termina_en(f["concepto"], it->second)) << f["concepto"];
  }
  EXPECT_EQ(vistas, siguiente.size());
}

// A monthly community with one month paid renews in advance: the months between that month
// and the renewed ones are offered one by one, none twice, and none after the renewed end.
TEST(MasterEmisiones, ARenewalInAdvanceSkipsNoMonthOfTheContract) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  const std::string hoy = tavelo::today_iso();
  int64_t id = alta(s, {"Renueva antes"});
  const std::string ruta = "/api/master/comunidades/" + std::to_string(id);
  // The contract runs from the month before last, billed, to the first day of the fourth month
  // from now.
  const std::string fin = tavelo::sumar_dias(tavelo::fin_de_mes(hoy, 3), 1);
  const std::string inicio = tavelo::sumar_dias(tavelo::fin_de_mes(hoy, -3), 1);
  ASSERT_EQ(s.put(ruta, {{"fecha_inicio_contrato", inicio}, {"fecha_fin_contrato", fin}}, op)->status, 200);
  auto pagar = [&](const json& factura_id) {
    auto r = s.raw("PATCH", "/api/master/facturas/" + std::to_string(factura_id.get<int64_t>()) + "/estado",
                   json{{"estado", "pagada"}}.dump(), "application/json", op);
    ASSERT_EQ(r->status, 200) << r->body;
  };
  json pagado = nueva(id, 45);
  pagado["concepto"] = "Cuota SaaS Tavelo (Estándar) - " + periodo("mensual", hoy, -2);
  pagado["estado"] = "pagada";
  ASSERT_EQ(s.post("/api/master/facturas", pagado, op)->status, 201);
  json renovacion = body_of(s.post(ruta + "/renovar", {{"meses", 3}, {"generar_factura", true}}, op));
  ASSERT_TRUE(renovacion["factura"].is_object()) << renovacion;
  pagar(renovacion["factura"]["id"]);

  // The renewal bills from the day after the old end to three months later: every month before
  // it is offered, and then the old end's own day, the first of its month.
  std::vector<std::string> esperados;
  for (int k : {-1, 0, 1, 2, 3}) esperados.push_back(periodo("mensual", hoy, k));
  esperados.push_back(periodo("mensual", hoy, 4) + ", del " + tavelo::fecha_es(fin) + " al " + tavelo::fecha_es(fin) +
                      " (1 día)");
  std::vector<std::string> ofrecidos;
  for (size_t i = 0; i < esperados.size(); ++i) {
    std::string sugerido = linea(body_of(s.get("/api/master/emisiones/previa", op)), id)["concepto_sugerido"];
    ofrecidos.push_back(sugerido.substr(sugerido.rfind(" - ") + 3));
    auto r = s.post("/api/master/emisiones/generar", {{"comunidad_id", id}}, op);
    ASSERT_EQ(r->status, 201) << r->body;
    pagar(body_of(r)["facturas"][0]["id"]);
  }
  EXPECT_EQ(ofrecidos, esperados);
  auto despues = s.post("/api/master/emisiones/generar", {{"comunidad_id", id}}, op);
  EXPECT_EQ(despues->status, 409) << despues->body;
}

// A community whose next period lies past the year 9999 is left out of the mass issue, named
// with why; the others are billed. Asked for alone, it is refused.
TEST(MasterEmisiones, OneCommunityPastTheCalendarDoesNotBlockTheMassIssue) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  int64_t final = alta(s, {"Fin del calendario"});
  json f = nueva(final, 45);
  f["concepto"] = "Cuota SaaS Tavelo (Estándar) - Diciembre de 9999";
  f["estado"] = "pagada";
  ASSERT_EQ(s.post("/api/master/facturas", f, op)->status, 201);
  int64_t otra = alta(s, {"Otra lista"});

  auto r = s.post("/api/master/emisiones/generar", json::object(), op);
  ASSERT_EQ(r->status, 201) << r->body;
  std::set<int64_t> emitidas;
  const json hechas = body_of(r);
  for (auto& id : hechas["factura_ids"]) emitidas.insert(factura(op, s, id)["comunidad_id"].get<int64_t>());
  EXPECT_TRUE(emitidas.count(otra)) << r->body;
  EXPECT_FALSE(emitidas.count(final));
  EXPECT_NE(mensaje_of(r).find("Fin del calendario (su siguiente periodo queda más allá del año 9999)"),
            std::string::npos)
      << mensaje_of(r);
  auto sola = s.post("/api/master/emisiones/generar", {{"comunidad_id", final}}, op);
  EXPECT_EQ(sola->status, 400) << sola->body;
  EXPECT_FALSE(mensaje_of(sola).empty());
}

// The operator's day is the machine's local one: in Madrid at 00:30 on 1 January (23:30 UTC the
// day before), a receipt, a hand-made invoice and a payment are dated the 1st, numbered in the
// new year's series, and bill its first month.
TEST(MasterFacturas, BillingDatesAreTheMachinesLocalDay) {
  TestServer s(true, {"TZ=Europe/Madrid", "TAVELO_RELOJ_FIJO=2027-12-31T23:30Z"});
  const std::string op = s.login("operador@demo.test");
  auto r = s.post("/api/master/emisiones/generar", {{"comunidad_id", alta(s, {"Comunidad de Madrid"})}}, op);
  ASSERT_EQ(r->status, 201) << r->body;
  json recibo = body_of(r)["facturas"][0];
  EXPECT_EQ(recibo["fecha_emision"], "2028-01-01");
  EXPECT_EQ(recibo["fecha_vencimiento"], "2028-01-16");
  EXPECT_EQ(recibo["numero_factura"], "FAC-2028-001");
  EXPECT_EQ(recibo["concepto"], "Cuota SaaS Tavelo (Estándar) - Enero de 2028");
  ASSERT_EQ(patch(s, "/api/master/facturas/" + std::to_string(recibo["id"].get<int64_t>()) + "/estado",
                  {{"estado", "pagada"}}, op)
                ->status,
            200);
  EXPECT_EQ(factura(op, s, recibo["id"])["fecha_pago"], "2028-01-01");

  json b = nueva(recibo["comunidad_id"], 10);
  b.erase("fecha_emision");
  b.erase("fecha_vencimiento");
  json a_mano = body_of(s.post("/api/master/facturas", b, op));
  EXPECT_EQ(a_mano["fecha_emision"], "2028-01-01");
  EXPECT_EQ(a_mano["numero_factura"], "FAC-2028-002");
}

// A number names one invoice for ever: deleting the top of a series, automatic or typed by hand,
// leaves a gap, and the next invoice or receipt is numbered past it.
TEST(MasterFacturas, ADeletedInvoicesNumberIsNeverGivenAgain) {
  TestServer s(true, {"TAVELO_RELOJ_FIJO=2027-03-10T10:00"});
  const std::string op = s.login("operador@demo.test");
  const int64_t c = alta(s, {"Comunidad Numerada"});
  auto emitir = [&](const json& numero) {
    json b = nueva(c, 45);
    b.erase("fecha_emision");
    b.erase("fecha_vencimiento");
    b["numero_factura"] = numero;
    auto r = s.post("/api/master/facturas", b, op);
    EXPECT_EQ(r->status, 201) << r->body;
    return body_of(r);
  };
  auto borrar = [&](const json& f) {
    ASSERT_EQ(del(s, "/api/master/facturas/" + std::to_string(f["id"].get<int64_t>()), op)->status, 200);
  };
  // The demo's three receipts of this year come first.
  json cuarta = emitir(nullptr);
  ASSERT_EQ(cuarta["numero_factura"], "FAC-2027-004");
  borrar(cuarta);
  EXPECT_EQ(emitir(nullptr)["numero_factura"], "FAC-2027-005");
  borrar(emitir("fac-2027-020"));
  // The mass issue numbers its receipts from the same series.
  auto r = s.post("/api/master/emisiones/generar", {{"comunidad_id", alta(s, {"Comunidad Recibo"})}}, op);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(body_of(r)["facturas"][0]["numero_factura"], "FAC-2027-021");
}

// Numbering an invoice finds its year's series and checks that the number is free through
// indexes: it costs the same (in SQLite's steps, which the machine's load does not move) with
// thousands of invoices as with a few, so writes queued behind it never wait out the lock.
TEST(MasterFacturas, NumberingCostsTheSameHoweverManyInvoicesThereAre) {
  TestServer s(false);
  const int64_t otra = alta(s, Cliente("Comunidad Relleno"));
  const int64_t cliente = alta(s, Cliente("Comunidad Numerada"));
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto emitidas = [&](int desde, int hasta) {
    db.transaction([&] {
      for (int i = desde; i < hasta; ++i)
        db.exec("INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, concepto, base_cents,"
                " iva_porcentaje, iva_cents, total_cents, fecha_emision) VALUES (?1, ?2, 'Relleno', 'Cuota', 100,"
                " 21, 21, 121, '2026-01-01')",
                otra, (i % 2 ? "FAC-2026-" : "fac-2026-") + std::to_string(i));
    });
  };
  auto pasos = [&](const std::string& esperado) {
    int64_t n = 0;
    sqlite3_progress_handler(db.conn(), 10, [](void* p) { return ++*static_cast<int64_t*>(p), 0; }, &n);
    tavelo::NuevaFactura f;
    f.comunidad_id = cliente;
    f.concepto = "Servicio de prueba";
    f.base_cents = 100;
    f.fecha_emision = "2026-06-01";
    auto hecha = tavelo::crear_factura(db, f);
    sqlite3_progress_handler(db.conn(), 0, nullptr, nullptr);
    EXPECT_TRUE(hecha && hecha->numero_factura == esperado) << (hecha ? hecha->numero_factura : "ninguna");
    return n;
  };
  emitidas(1, 100);
  const int64_t pocas = pasos("FAC-2026-100");
  emitidas(101, 8000);
  const int64_t muchas = pasos("FAC-2026-8000");
  EXPECT_LT(muchas, pocas * 2) << "steps with 100 invoices: " << pocas << ", with 8,000: " << muchas;
}
