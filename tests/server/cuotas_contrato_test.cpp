// Fee receipts stay inside the contract: what the emission offers and issues, what a renewal
// bills, and, over every case here and two simulated years, that no day is billed twice and no
// day of a contract is left unbilled. The back end's clock is stopped (TAVELO_RELOJ_FIJO), so the
// dates below are the cases' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

const std::string kHoy = "2026-12-14";
std::vector<std::string> reloj(const std::string& dia) { return {"TAVELO_RELOJ_FIJO=" + dia + "T10:00"}; }

struct Contrato {
  std::string nombre;
  std::string ciclo = "mensual";
  std::optional<std::string> inicio, fin;
  std::string estado = "activa";
  double precio = 45;
  // Invoices typed by hand before the case starts: {concepto, estado}.
  std::vector<std::pair<std::string, std::string>> facturas = {};
};

int64_t alta(const TestServer& s, const std::string& op, const Contrato& c) {
  json body = {{"nombre", c.nombre}, {"plan", "Estándar"}, {"precio_suscripcion", c.precio},
               {"ciclo_facturacion", c.ciclo}, {"estado", c.estado}, {"fecha_inicio_contrato", nullptr},
               {"fecha_fin_contrato", nullptr}};
  if (c.inicio) body["fecha_inicio_contrato"] = *c.inicio;
  if (c.fin) body["fecha_fin_contrato"] = *c.fin;
  auto r = s.post("/api/master/comunidades", body, op);
  EXPECT_EQ(r->status, 201) << r->body;
  int64_t id = body_of(r)["comunidad"]["id"];
  for (const auto& [concepto, estado] : c.facturas) {
    auto f = s.post("/api/master/facturas",
                    {{"comunidad_id", id}, {"concepto", concepto}, {"base_imponible", c.precio}, {"estado", estado}}, op);
    EXPECT_EQ(f->status, 201) << f->body;
  }
  return id;
}

void pagar(const TestServer& s, const std::string& op, int64_t factura) {
  auto r = s.raw("PATCH", "/api/master/facturas/" + std::to_string(factura) + "/estado",
                 json{{"estado", "pagada"}}.dump(), "application/json", op);
  ASSERT_EQ(r->status, 200) << r->body;
}

// Every pending receipt paid, but those of the communities left waiting.
void pagar_todo(const TestServer& s, const std::string& op, const std::set<int64_t>& esperan = {}) {
  for (const auto& f : body_of(s.get("/api/master/facturas", op)))
    if (f["estado"] == "pendiente" && !esperan.count(f["comunidad_id"].get<int64_t>())) pagar(s, op, f["id"]);
}

void anular_pendiente(const TestServer& s, const std::string& op, int64_t comunidad) {
  for (const auto& f : body_of(s.get("/api/master/facturas", op)))
    if (f["estado"] == "pendiente" && f["comunidad_id"] == comunidad) {
      auto r = s.raw("PATCH", "/api/master/facturas/" + std::to_string(f["id"].get<int64_t>()) + "/estado",
                     json{{"estado", "anulada"}}.dump(), "application/json", op);
      ASSERT_EQ(r->status, 200) << r->body;
    }
}

json renovar(const TestServer& s, const std::string& op, int64_t comunidad, int meses) {
  auto r = s.post("/api/master/comunidades/" + std::to_string(comunidad) + "/renovar", {{"meses", meses}}, op);
  EXPECT_EQ(r->status, 200) << r->body;
  return body_of(r);
}

json linea(const TestServer& s, const std::string& op, int64_t id) {
  const json previa = body_of(s.get("/api/master/emisiones/previa", op));
  for (auto& l : previa["items"])
    if (l["id"] == id) return l;
  return nullptr;
}

// What the live invoices of a community bill, by first day: "inicio..fin".
struct Vivas {
  std::vector<tavelo::PeriodoCuota> periodos;
  int64_t total_cents = 0;
};
Vivas vivas(const TestServer& s, int64_t comunidad) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto q = db.query(
      "SELECT periodo_inicio, periodo_fin, total_cents FROM facturas WHERE comunidad_id = ?1 AND estado <> 'anulada'"
      " ORDER BY periodo_inicio",
      comunidad);
  Vivas v;
  while (q.step()) {
    v.periodos.push_back({q.opt_text(0).value_or(""), q.opt_text(1).value_or("")});
    v.total_cents += q.int64(2);
  }
  return v;
}

// The invariant, for every billed client community of a contract that ends: no two live
// invoices bill the same day, and every day of the contract is billed, from its start (from the
// first day any invoice ever billed when it has none; from the first day billed here, for a
// contract billed before).
void sin_solapes_ni_huecos(const TestServer& s) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  std::vector<tavelo::ComunidadCliente> clientes;
  tavelo::each_comunidad_cliente(db, [&](const tavelo::ComunidadCliente& c) { clientes.push_back(c); });
  for (const auto& c : clientes) {
    Vivas v = vivas(s, c.id);
    std::erase_if(v.periodos, [](const tavelo::PeriodoCuota& p) { return p.inicio.empty(); });  // bill no day
    for (size_t k = 1; k < v.periodos.size(); ++k)
      EXPECT_GT(v.periodos[k].inicio, v.periodos[k - 1].fin) << c.nombre << ": a day billed twice";
    if (!c.fecha_fin_contrato || c.estado == "suspendida" || c.plan == "Gratuito") continue;
    auto primero = db.query("SELECT MIN(periodo_inicio) FROM facturas WHERE comunidad_id = ?1", c.id);
    primero.step();
    std::optional<std::string> desde = c.fecha_inicio_contrato ? c.fecha_inicio_contrato : primero.opt_text(0);
    if (!desde) continue;
    // Billed before the program kept it (the demo's, an earlier release's): from its first day here.
    auto suelo = db.query("SELECT desde FROM facturacion_desde WHERE comunidad_id = ?1 AND desde > ?2", c.id, *desde);
    if (suelo.step()) desde = suelo.text(0);
    std::string dia = *desde;
    for (const auto& f : v.periodos) {
      if (f.fin < dia) continue;
      if (f.inicio > dia && dia <= *c.fecha_fin_contrato)
        ADD_FAILURE() << c.nombre << ": " << dia << ".." << std::min(tavelo::sumar_dias(f.inicio, -1), *c.fecha_fin_contrato)
                      << " left unbilled";
      dia = tavelo::sumar_dias(f.fin, 1);
    }
    if (dia <= *c.fecha_fin_contrato)
      ADD_FAILURE() << c.nombre << ": " << dia << ".." << *c.fecha_fin_contrato << " left unbilled";
  }
}

// Issues and pays until nothing is ready (each contract here ends, so it does end).
void emitir_hasta_el_final(const TestServer& s, const std::string& op) {
  for (int vuelta = 0; vuelta < 40; ++vuelta) {
    auto r = s.post("/api/master/emisiones/generar", json::object(), op);
    if (r->status == 409) return;
    ASSERT_EQ(r->status, 201) << r->body;
    pagar_todo(s, op);
  }
  FAIL() << "the mass issue never ran out of receipts";
}

// What the emission does with a contract on 14/12/2026: the receipt it offers (and the mass
// issue bills), or why none, in the refusal of a single issue and in the mass issue's note.
struct Oferta {
  Contrato contrato;
  std::optional<std::string> ofrece;  // the period the suggested concept ends with
  std::string rechazo;                // part of the 409's mensaje when nothing is offered
  bool nombrada;                      // named in the mass issue's mensaje
  std::optional<double> base = std::nullopt;  // of the receipt offered, when part of a period
};

// A contract of 2026 with paid invoices typed by hand, and the period offered after them.
Oferta a_mano(const char* nombre, const std::vector<const char*>& conceptos, const char* ofrece,
              const char* ciclo = "mensual") {
  Contrato c{nombre, ciclo, "2026-01-01", "2026-12-31"};
  for (const char* concepto : conceptos) c.facturas.emplace_back(concepto, "pagada");
  return {c, ofrece, "", false};
}

const std::vector<Oferta>& ofertas() {
  static const std::vector<Oferta> casos = {
      {{"Anual pagada", "anual", "2026-01-01", "2026-12-31", "activa", 300, {{"Cuota Año 2026", "pagada"}}},
       std::nullopt, "no tiene más cuotas que emitir hasta su fin, el 31/12/2026: renuévalo", false},
      {{"Trimestral pagada", "trimestral", "2026-01-01", "2026-12-31", "activa", 120,
        {{"Cuota 1T 2026", "pagada"}, {"Cuota 2º trimestre de 2026", "pagada"}, {"Cuota Q3 2026", "pagada"},
         {"Cuota T4 2026", "pagada"}}},
       std::nullopt, "no tiene más cuotas que emitir", false},
      {{"Anual en curso", "anual", "2026-01-01", "2027-12-31", "activa", 300, {{"Cuota anual 2026", "pagada"}}},
       "Año 2027", "", false},
      {{"Mensual hasta marzo", "mensual", "2026-01-01", "2026-03-31", "activa", 45,
        {{"Cuota 01/2026", "pagada"}, {"Cuota 2026-02", "pagada"}, {"Cuota marzo 26", "pagada"}}},
       std::nullopt, "El contrato de Mensual hasta marzo terminó el 31/03/2026: renuévalo para emitir más cuotas",
       true},
      {{"Mensual a medias", "mensual", "2026-01-01", "2026-03-31", "activa", 45, {{"Cuota enero 2026", "pagada"}}},
       "Febrero de 2026", "", false},
      // Ended, and none of it billed: it is owed from its start.
      {{"Terminado sin facturas", "mensual", "2025-01-01", "2026-06-30"}, "Enero de 2025", "", false},
      {{"Terminado y pagado", "mensual", "2025-01-01", "2025-01-31", "activa", 45, {{"Cuota enero 2025", "pagada"}}},
       std::nullopt, "terminó el 31/01/2025", true},
      {{"Empieza en marzo", "mensual", "2027-03-01", "2027-12-31"}, "Marzo de 2027", "", false},
      // Periods only partly inside the contract: their days, at the price's share.
      {{"Empieza a mitad de mes", "mensual", "2026-12-10", "2027-12-31"},
       "Diciembre de 2026, del 10/12/2026 al 31/12/2026 (22 días)", "", false, 31.94},
      {{"Anual desde noviembre", "anual", "2027-11-01", "2028-10-31", "activa", 300},
       "Año 2027, del 01/11/2027 al 31/12/2027 (61 días)", "", false, 50},
      {{"Mensual del 15", "mensual", "2027-03-15", "2028-03-14"}, "Marzo de 2027, del 15/03/2027 al 31/03/2027 (17 días)",
       "", false, 24.68},
      {{"Trimestral desde febrero", "trimestral", "2027-02-01", "2027-12-31", "activa", 120},
       "1º trimestre de 2027, del 01/02/2027 al 31/03/2027 (59 días)", "", false, 80},
      {{"Mensual hasta el 15", "mensual", "2026-12-01", "2026-12-15", "activa", 45, {{"Cuota noviembre 2026", "pagada"}}},
       "Diciembre de 2026, del 01/12/2026 al 15/12/2026 (15 días)", "", false, 21.77},
      // A change of cycle: the months billed monthly, then the rest of the new period.
      {{"De mensual a anual", "anual", "2026-01-01", "2027-12-31", "activa", 540,
        {{"Cuota enero a abril de 2026", "pagada"}}},
       "Año 2026, del 01/05/2026 al 31/12/2026 (245 días)", "", false, 360},
      {{"De mensual a trimestral", "trimestral", "2026-01-01", "2027-12-31", "activa", 135,
        {{"Cuota enero a abril de 2026", "pagada"}}},
       "2º trimestre de 2026, del 01/05/2026 al 30/06/2026 (61 días)", "", false, 90},
      // Before the first live invoice: an annulled first receipt, a start before the first issue.
      {{"Primera anulada", "mensual", "2026-01-01", "2026-12-31", "activa", 45,
        {{"Cuota enero 2026", "anulada"}, {"Cuota febrero 2026", "pagada"}}},
       "Enero de 2026", "", false},
      {{"Sin inicio, primera anulada", "mensual", std::nullopt, "2027-12-31", "activa", 45,
        {{"Cuota octubre 2026", "anulada"}, {"Cuota noviembre 2026", "pagada"}}},
       "Octubre de 2026", "", false},
      {{"Empezado antes", "mensual", "2026-11-01", "2027-12-31"}, "Noviembre de 2026", "", false},
      // Typed by hand: the words in any order, lists of months, "recibo" and "factura".
      a_mano("A mano: del año", {"Cuota enero 2026", "Cuota de febrero del año 2026"}, "Marzo de 2026"),
      a_mano("A mano: mensual, año", {"Cuota enero 2026", "Cuota mensual de febrero, año 2026"}, "Marzo de 2026"),
      a_mano("A mano: trimestre del año", {"Cuota del primer trimestre del año 2026"}, "2º trimestre de 2026",
             "trimestral"),
      a_mano("A mano: lista", {"Cuota enero 2026", "Cuota febrero, marzo y abril 2026"}, "Mayo de 2026"),
      a_mano("A mano: listas", {"Cuota enero y febrero 2026, marzo 2026"}, "Abril de 2026"),
      a_mano("A mano: recibo", {"Cuota enero 2026", "Recibo cuota febrero 2026"}, "Marzo de 2026"),
      a_mano("A mano: factura", {"Factura cuota 1T 2026"}, "Abril de 2026"),
      {{"Suspendida", "mensual", std::nullopt, std::nullopt, "suspendida"}, std::nullopt,
       "La comunidad Suspendida está suspendida", true},
  };
  return casos;
}

}  // namespace

TEST(CuotasDelContrato, OnlyPeriodsInsideTheContractAreOfferedAndIssued) {
  TestServer s(true, reloj(kHoy));
  std::string op = s.login("operador@demo.test");
  std::map<int64_t, const Oferta*> por_id;
  for (const auto& c : ofertas()) por_id[alta(s, op, c.contrato)] = &c;
  // Suspended with a receipt still to collect: it stays on the list, in collection.
  int64_t en_cobro = alta(s, op, {"Suspendida en cobro", "mensual", std::nullopt, std::nullopt, "suspendida", 45,
                                  {{"Cuota noviembre de 2026", "pendiente"}}});
  EXPECT_EQ(linea(s, op, en_cobro)["estado_emision"], "pendiente_cobro");

  for (const auto& [id, c] : por_id) {
    json l = linea(s, op, id);
    if (c->ofrece) {
      if (!l.is_object() || !l["concepto_sugerido"].is_string()) {
        ADD_FAILURE() << c->contrato.nombre << " offers nothing: " << l.dump();
        continue;
      }
      EXPECT_EQ(l["estado_emision"], "listo") << c->contrato.nombre;
      std::string sugerido = l["concepto_sugerido"];
      EXPECT_EQ(sugerido.substr(sugerido.rfind(" - ") + 3), *c->ofrece) << c->contrato.nombre;
      EXPECT_DOUBLE_EQ(l["cuota_base"].get<double>(), c->base.value_or(c->contrato.precio)) << c->contrato.nombre;
    } else {
      EXPECT_TRUE(l.is_null()) << c->contrato.nombre << " is listed: " << l.dump();
    }
  }
  json previa = body_of(s.get("/api/master/emisiones/previa", op));
  int64_t listos = 0;
  for (auto& l : previa["items"]) listos += l["estado_emision"] == "listo" && l["cuota_base"].get<double>() > 0;
  EXPECT_EQ(previa["totales"]["count_listos"], listos);

  auto masiva = s.post("/api/master/emisiones/generar", json::object(), op);
  ASSERT_EQ(masiva->status, 201) << masiva->body;
  const std::string nota = mensaje_of(masiva);
  std::map<int64_t, std::string> emitidas;
  const json ids = body_of(masiva)["factura_ids"];
  for (const auto& f : body_of(s.get("/api/master/facturas", op)))
    for (auto& id : ids)
      if (f["id"] == id) emitidas[f["comunidad_id"]] = f["concepto"];
  for (const auto& [id, c] : por_id) {
    const std::string& nombre = c->contrato.nombre;
    if (c->ofrece) {
      if (!emitidas.count(id)) {
        ADD_FAILURE() << nombre << " is not billed";
        continue;
      }
      EXPECT_TRUE(emitidas[id].ends_with(*c->ofrece)) << nombre << ": " << emitidas[id];
      continue;
    }
    EXPECT_FALSE(emitidas.count(id)) << nombre << " billed " << emitidas[id];
    EXPECT_EQ(nota.find("el de " + nombre + " (") != std::string::npos, c->nombrada) << nombre << " / " << nota;
    auto sola = s.post("/api/master/emisiones/generar", {{"comunidad_id", id}}, op);
    EXPECT_EQ(sola->status, 409) << nombre << ": " << sola->body;
    EXPECT_NE(mensaje_of(sola).find(c->rechazo), std::string::npos) << nombre << ": " << mensaje_of(sola);
  }
  EXPECT_FALSE(emitidas.count(en_cobro));
}

// A renewal bills the renewed days that no live invoice bills yet, at the price of the months
// they make; with none left it extends the contract alone.
TEST(CuotasDelContrato, ARenewalBillsOnlyTheDaysNoInvoiceBills) {
  TestServer s(true, reloj(kHoy));
  std::string op = s.login("operador@demo.test");
  struct Caso {
    Contrato contrato;
    std::optional<tavelo::PeriodoCuota> factura;  // the days the renewal bills
    double base;
    std::string fin;  // the contract's new end
  };
  const Caso casos[] = {
      // Q1 of next year is paid: the renewal bills April to December, three quarters.
      {{"Trimestral con 1T pagado", "trimestral", "2026-01-01", "2026-12-31", "activa", 120,
        {{"Cuota 1T 2027", "pagada"}}},
       tavelo::PeriodoCuota{"2027-04-01", "2027-12-31"}, 360, "2027-12-31"},
      // Ended mid-quarter with that quarter billed: from the quarter's end, not from today; the
      // months from today, 12 less the 18 days already billed.
      {{"Trimestral terminada a mitad", "trimestral", "2026-01-01", "2026-11-15", "activa", 120,
        {{"Cuota 4º trimestre de 2026", "pagada"}}},
       tavelo::PeriodoCuota{"2027-01-01", "2027-12-14"}, 456.77, "2027-12-14"},
      {{"Mensual vencida", "mensual", "2026-01-01", "2026-11-30", "activa", 45, {{"Cuota diciembre 2026", "pagada"}}},
       tavelo::PeriodoCuota{"2027-01-01", "2027-12-14"}, 513.87, "2027-12-14"},
      {{"Mensual sin facturas", "mensual", "2026-01-01", "2026-12-31"}, tavelo::PeriodoCuota{"2027-01-01", "2027-12-31"},
       540, "2027-12-31"},
      // Every renewed month billed ahead by hand: the contract grows, no invoice.
      {{"Mensual pagada por adelantado", "mensual", "2026-01-01", "2026-12-31", "activa", 45,
        {{"Cuota enero a diciembre de 2027", "pagada"}}},
       std::nullopt, 0, "2027-12-31"},
  };
  for (const auto& c : casos) {
    const std::string& nombre = c.contrato.nombre;
    int64_t id = alta(s, op, c.contrato);
    auto r = s.post("/api/master/comunidades/" + std::to_string(id) + "/renovar",
                    {{"meses", 12}, {"generar_factura", true}}, op);
    ASSERT_EQ(r->status, 200) << nombre << ": " << r->body;
    EXPECT_EQ(body_of(r)["fecha_fin_contrato"], c.fin) << nombre;
    const Vivas v = vivas(s, id);
    if (!c.factura) {
      EXPECT_TRUE(body_of(r)["factura"].is_null()) << nombre;
      EXPECT_NE(mensaje_of(r).find("ya están facturados"), std::string::npos) << mensaje_of(r);
      EXPECT_EQ(v.periodos.size(), c.contrato.facturas.size()) << nombre;
      continue;
    }
    ASSERT_TRUE(body_of(r)["factura"].is_object()) << nombre << ": " << r->body;
    const json f = [&] {
      for (auto& f : body_of(s.get("/api/master/facturas", op)))
        if (f["id"] == body_of(r)["factura"]["id"]) return f;
      return json();
    }();
    EXPECT_DOUBLE_EQ(f["base_imponible"].get<double>(), c.base) << nombre;
    const std::string dias = "del " + tavelo::fecha_es(c.factura->inicio) + " al " + tavelo::fecha_es(c.factura->fin);
    EXPECT_NE(f["concepto"].get<std::string>().find(dias), std::string::npos) << f["concepto"];
    EXPECT_EQ(v.periodos.back(), *c.factura) << nombre;
    // Nothing of the renewed days is left to offer (days of the old term may be).
    const json sugerido = linea(s, op, id)["concepto_sugerido"];
    if (!sugerido.is_null()) {
      auto p = tavelo::periodo_nombrado(sugerido.get<std::string>());
      ASSERT_TRUE(p) << sugerido;
      EXPECT_LT(p->fin, c.factura->inicio) << nombre << ": " << sugerido;
    }
  }
}

// A fee concept that names a year but no period this back end reads is kept, and said so.
TEST(CuotasDelContrato, AnUnreadablePeriodIsKeptAndSaidSo) {
  TestServer s(true, reloj(kHoy));
  std::string op = s.login("operador@demo.test");
  int64_t id = alta(s, op, {"Ilegible", "mensual", std::nullopt, std::nullopt});
  struct Caso {
    const char* concepto;
    bool avisa;
  };
  for (const Caso& c : {Caso{"Cuota invierno 2027", true}, Caso{"Cuota 15/01/2027", true},
                        Caso{"Cuota febrero 2027", false}, Caso{"Cuota de alta", false},
                        Caso{"Recibo invierno 2027", true}, Caso{"Factura cuota enero y marzo 2027", true},
                        Caso{"Recibo de marzo", true}, Caso{"Factura de alta", false}}) {
    auto r = s.post("/api/master/facturas", {{"comunidad_id", id}, {"concepto", c.concepto}, {"base_imponible", 45}}, op);
    ASSERT_EQ(r->status, 201) << r->body;
    EXPECT_EQ(mensaje_of(r).find("No se reconoce el periodo") != std::string::npos, c.avisa) << mensaje_of(r);
    EXPECT_EQ(mensaje_of(r).find("no cuenta como facturado") != std::string::npos, c.avisa) << mensaje_of(r);
  }
}

// Every case above in one back end, issued and paid to the end of its contract: no day billed
// twice, no period of a contract skipped.
TEST(CuotasDelContrato, NoDayIsBilledTwiceAndNoPeriodIsSkipped) {
  TestServer s(true, reloj(kHoy));
  std::string op = s.login("operador@demo.test");
  for (const auto& c : ofertas()) alta(s, op, c.contrato);
  const Contrato renovadas[] = {
      {"R trimestral", "trimestral", "2026-01-01", "2026-12-31", "activa", 120, {{"Cuota 1T 2027", "pagada"}}},
      {"R a mitad", "trimestral", "2026-01-01", "2026-11-15", "activa", 120, {{"Cuota T4 2026", "pagada"}}},
      {"R vencida", "mensual", "2026-01-01", "2026-11-30", "activa", 45, {{"Cuota diciembre 2026 y enero 2027", "pagada"}}},
      {"R por delante", "mensual", "2026-06-01", "2027-06-30", "activa", 45, {{"Cuota 2026-06", "pagada"}}},
  };
  for (const auto& c : renovadas) {
    int64_t id = alta(s, op, c);
    auto r = s.post("/api/master/comunidades/" + std::to_string(id) + "/renovar", {{"meses", 3}}, op);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  emitir_hasta_el_final(s, op);
  sin_solapes_ni_huecos(s);
}

// Two years of an operator's months: on the 5th, "Emitir Todos los Listos", then every receipt
// paid; what the operator does besides on some of those days (a change of cycle, an annulled
// receipt, a renewal, an invoice typed by hand) comes first. Then the emission runs to its end.
// Each contract is billed its days, once each.
TEST(CuotasDelContrato, TwoYearsOfMonthlyIssuesBillEachContractItsDays) {
  // What the operator does on the 5th of month `mes` (0 = January 2027), before the issue.
  struct Paso {
    int mes;
    std::string que;  // "ciclo" (to `texto`, at `importe`), "anular", "renovar" (`importe` months), "factura"
    std::string texto = "";
    double importe = 0;
  };
  struct Caso {
    Contrato contrato;
    size_t facturas;
    const char* total;  // with VAT
    std::vector<Paso> pasos = {};
    int paga_desde = 0;  // its receipts wait unpaid until this month
  };
  const Caso casos[] = {
      {{"Sim mensual", "mensual", "2027-01-01", "2028-12-31", "activa", 45}, 24, "1.306,80 €"},
      {{"Sim trimestral", "trimestral", "2027-01-01", "2028-12-31", "activa", 120}, 8, "1.161,60 €"},
      {{"Sim anual", "anual", "2027-01-01", "2028-12-31", "activa", 300}, 2, "726,00 €"},
      {{"Sim mensual hasta marzo", "mensual", "2027-01-01", "2027-03-31", "activa", 45}, 3, "163,35 €"},
      {{"Sim mensual desde marzo", "mensual", "2027-03-01", "2028-12-31", "activa", 45}, 22, "1.197,90 €"},
      // Edges: periods only partly inside the contract.
      {{"Sim anual desde noviembre", "anual", "2027-11-01", "2028-10-31", "activa", 300}, 2, "363,00 €"},
      {{"Sim mensual del 15", "mensual", "2027-03-15", "2028-03-14", "activa", 45}, 13, "653,40 €"},
      {{"Sim trimestral desde febrero", "trimestral", "2027-02-01", "2028-12-31", "activa", 120}, 8, "1.113,20 €"},
      {{"Sim renovada antes de su fin", "mensual", "2027-01-01", "2027-06-15", "activa", 45}, 7, "952,88 €",
       {{5, "renovar", "", 12}}},
      // Changes of cycle in May.
      {{"Sim de mensual a anual", "mensual", "2027-01-01", "2028-12-31", "activa", 45}, 6, "1.306,80 €",
       {{4, "ciclo", "anual", 540}}},
      {{"Sim de mensual a trimestral", "mensual", "2027-01-01", "2028-12-31", "activa", 45}, 11, "1.306,80 €",
       {{4, "ciclo", "trimestral", 135}}},
      // Before the first live invoice.
      {{"Sim primera anulada", "mensual", "2027-01-01", "2027-12-31", "activa", 45}, 12, "653,40 €",
       {{1, "anular"}}, 1},
      {{"Sim renovada mes a mes", "mensual", "2027-01-01", "2027-01-31", "activa", 45}, 12, "653,40 €",
       {{0, "renovar", "", 1}, {1, "renovar", "", 1}, {2, "renovar", "", 1}, {3, "renovar", "", 1},
        {4, "renovar", "", 1}, {5, "renovar", "", 1}, {6, "renovar", "", 1}, {7, "renovar", "", 1},
        {8, "renovar", "", 1}, {9, "renovar", "", 1}, {10, "renovar", "", 1}}},
      {{"Sim empezada antes", "mensual", "2026-12-01", "2027-12-31", "activa", 45}, 13, "707,85 €"},
      // Typed by hand.
      {{"Sim a mano: del año", "mensual", "2027-01-01", "2027-12-31", "activa", 45}, 12, "653,40 €",
       {{1, "factura", "Cuota de febrero del año 2027", 45}}},
      {{"Sim a mano: lista", "mensual", "2027-01-01", "2027-12-31", "activa", 45}, 10, "653,40 €",
       {{1, "factura", "Cuota febrero, marzo y abril 2027", 135}}},
      {{"Sim a mano: listas", "mensual", "2027-01-01", "2027-12-31", "activa", 45}, 10, "653,40 €",
       {{0, "factura", "Cuota enero y febrero 2027, marzo 2027", 135}}},
      {{"Sim a mano: recibo y factura", "mensual", "2027-01-01", "2027-12-31", "activa", 45}, 10, "653,40 €",
       {{1, "factura", "Recibo cuota febrero 2027", 45}, {3, "factura", "Factura cuota 3T 2027", 135}}},
      {{"Sim a mano: trimestre del año", "trimestral", "2027-01-01", "2027-12-31", "activa", 120}, 4, "580,80 €",
       {{0, "factura", "Cuota del primer trimestre del año 2027", 120}}},
  };
  std::optional<TestServer> s;
  std::string op;
  std::map<std::string, int64_t> ids;
  auto al_dia = [&](const std::string& dia) {
    if (!s) {
      s.emplace(true, reloj(dia));
      op = s->login("operador@demo.test");
      for (const auto& c : casos) ids[c.contrato.nombre] = alta(*s, op, c.contrato);
      return;
    }
    restart_on_copy(s, reloj(dia));  // the same data on the next month's clock
  };
  for (int mes = 0; mes < 24; ++mes) {
    al_dia(tavelo::sumar_meses("2027-01-05", mes));
    std::set<int64_t> esperan;
    for (const auto& c : casos) {
      const int64_t id = ids[c.contrato.nombre];
      if (mes < c.paga_desde) esperan.insert(id);
      for (const auto& p : c.pasos) {
        if (p.mes != mes) continue;
        if (p.que == "ciclo") {
          auto r = s->raw("PUT", "/api/master/comunidades/" + std::to_string(id),
                          json{{"ciclo_facturacion", p.texto}, {"precio_suscripcion", p.importe}}.dump(),
                          "application/json", op);
          ASSERT_EQ(r->status, 200) << r->body;
        } else if (p.que == "anular") {
          anular_pendiente(*s, op, id);
        } else if (p.que == "renovar") {
          renovar(*s, op, id, static_cast<int>(p.importe));
        } else {
          auto r = s->post("/api/master/facturas",
                           {{"comunidad_id", id}, {"concepto", p.texto}, {"base_imponible", p.importe}, {"estado", "pagada"}},
                           op);
          ASSERT_EQ(r->status, 201) << r->body;
          EXPECT_EQ(mensaje_of(r).find("No se reconoce"), std::string::npos) << p.texto;
        }
      }
    }
    auto r = s->post("/api/master/emisiones/generar", json::object(), op);
    ASSERT_TRUE(r->status == 201 || r->status == 409) << r->body;
    pagar_todo(*s, op, esperan);
  }
  emitir_hasta_el_final(*s, op);
  auto euros = [](int64_t cents) {
    std::string e = std::to_string(cents / 100);
    if (e.size() > 3) e.insert(e.size() - 3, ".");
    return e + "," + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + " €";
  };
  // TAVELO_SIMULACION_TABLA=1 prints what each contract was billed beside what it owes.
  const bool tabla = std::getenv("TAVELO_SIMULACION_TABLA") != nullptr;
  for (const auto& c : casos) {
    const Vivas v = vivas(*s, ids[c.contrato.nombre]);
    const std::string facturado = std::to_string(v.periodos.size()) + " facturas, " + euros(v.total_cents);
    const std::string debido = std::to_string(c.facturas) + " facturas, " + c.total;
    if (tabla) std::cout << "| " << c.contrato.nombre << " | " << debido << " | " << facturado << " |\n";
    EXPECT_EQ(facturado, debido) << c.contrato.nombre;
    if (!v.periodos.empty()) {
      EXPECT_GE(v.periodos.front().inicio, *c.contrato.inicio) << c.contrato.nombre;
    }
  }
  sin_solapes_ni_huecos(*s);
}
