// Fee receipts stay inside the contract: what the emission offers and issues, what a renewal
// bills, and, over every case here and two simulated years, that no day is billed twice and no
// period of a contract is skipped. The back end's clock is stopped (TAVELO_RELOJ_FIJO), so the
// dates below are the cases' own.
#include <gtest/gtest.h>

#include <filesystem>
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

void pagar_todo(const TestServer& s, const std::string& op) {
  for (const auto& f : body_of(s.get("/api/master/facturas", op)))
    if (f["estado"] == "pendiente") pagar(s, op, f["id"]);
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
// invoices bill the same day, and from the first period billed every period of the cycle that
// lies in the contract is billed.
void sin_solapes_ni_huecos(const TestServer& s) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  std::vector<tavelo::ComunidadCliente> clientes;
  tavelo::each_comunidad_cliente(db, [&](const tavelo::ComunidadCliente& c) { clientes.push_back(c); });
  for (const auto& c : clientes) {
    Vivas v = vivas(s, c.id);
    std::erase_if(v.periodos, [](const tavelo::PeriodoCuota& p) { return p.inicio.empty(); });  // bill no day
    for (size_t k = 1; k < v.periodos.size(); ++k)
      EXPECT_GT(v.periodos[k].inicio, v.periodos[k - 1].fin) << c.nombre << ": a day billed twice";
    if (v.periodos.empty() || !c.fecha_fin_contrato || c.estado == "suspendida" || c.plan == "Gratuito") continue;
    std::string desde = v.periodos.front().inicio;
    if (c.fecha_inicio_contrato && *c.fecha_inicio_contrato > desde) desde = *c.fecha_inicio_contrato;
    for (auto p = tavelo::periodo_de_cuota(c.ciclo_facturacion, desde); p.fin <= *c.fecha_fin_contrato;
         p = tavelo::periodo_de_cuota(c.ciclo_facturacion, tavelo::sumar_dias(p.fin, 1))) {
      if (c.fecha_inicio_contrato && p.inicio < *c.fecha_inicio_contrato) continue;
      bool billed = false;
      for (const auto& f : v.periodos) billed |= f.inicio <= p.fin && f.fin >= p.inicio;
      EXPECT_TRUE(billed) << c.nombre << ": " << p.inicio << ".." << p.fin << " skipped";
    }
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
};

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
      {{"Terminado sin facturas", "mensual", "2025-01-01", "2026-06-30"}, std::nullopt, "terminó el 30/06/2026", true},
      {{"Empieza en marzo", "mensual", "2027-03-01", "2027-12-31"}, "Marzo de 2027", "", false},
      {{"Empieza a mitad de mes", "mensual", "2026-12-10", "2027-12-31"}, "Enero de 2027", "", false},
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
      ASSERT_TRUE(l.is_object()) << c->contrato.nombre;
      EXPECT_EQ(l["estado_emision"], "listo") << c->contrato.nombre;
      std::string sugerido = l["concepto_sugerido"];
      EXPECT_EQ(sugerido.substr(sugerido.rfind(" - ") + 3), *c->ofrece) << c->contrato.nombre;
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
      ASSERT_TRUE(emitidas.count(id)) << nombre;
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
    // Nothing of the renewed contract is left to offer.
    EXPECT_TRUE(linea(s, op, id)["concepto_sugerido"].is_null()) << nombre;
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
                        Caso{"Cuota febrero 2027", false}, Caso{"Cuota de alta", false}}) {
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
// paid. Each contract is billed its periods, once each.
TEST(CuotasDelContrato, TwoYearsOfMonthlyIssuesBillEachContractItsPeriods) {
  struct Caso {
    Contrato contrato;
    size_t facturas;
    const char* total;  // with VAT
  };
  const Caso casos[] = {
      {{"Sim mensual", "mensual", "2027-01-01", "2028-12-31", "activa", 45}, 24, "1.306,80 €"},
      {{"Sim trimestral", "trimestral", "2027-01-01", "2028-12-31", "activa", 120}, 8, "1.161,60 €"},
      {{"Sim anual", "anual", "2027-01-01", "2028-12-31", "activa", 300}, 2, "726,00 €"},
      {{"Sim mensual hasta marzo", "mensual", "2027-01-01", "2027-03-31", "activa", 45}, 3, "163,35 €"},
      {{"Sim mensual desde marzo", "mensual", "2027-03-01", "2028-12-31", "activa", 45}, 22, "1.197,90 €"},
  };
  std::optional<TestServer> s;
  std::string op;
  std::map<std::string, int64_t> ids;
  for (int mes = 0; mes < 24; ++mes) {
    const std::string dia = tavelo::sumar_meses("2027-01-05", mes);
    if (!s) {
      s.emplace(true, reloj(dia));
      op = s->login("operador@demo.test");
      for (const auto& c : casos) ids[c.contrato.nombre] = alta(*s, op, c.contrato);
    } else {
      restart_on_copy(s, reloj(dia));  // the same data on the next month's clock
    }
    auto r = s->post("/api/master/emisiones/generar", json::object(), op);
    ASSERT_TRUE(r->status == 201 || r->status == 409) << dia << ": " << r->body;
    pagar_todo(*s, op);
  }
  for (const auto& c : casos) {
    const Vivas v = vivas(*s, ids[c.contrato.nombre]);
    auto euros = [](int64_t cents) {
      std::string e = std::to_string(cents / 100);
      if (e.size() > 3) e.insert(e.size() - 3, ".");
      return e + "," + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100) + " €";
    };
    EXPECT_EQ(std::to_string(v.periodos.size()) + " facturas, " + euros(v.total_cents),
              std::to_string(c.facturas) + " facturas, " + c.total)
        << c.contrato.nombre;
    if (!v.periodos.empty()) {
      EXPECT_GE(v.periodos.front().inicio, *c.contrato.inicio) << c.contrato.nombre;
      EXPECT_LE(v.periodos.back().fin, *c.contrato.fin) << c.contrato.nombre;
    }
  }
  sin_solapes_ni_huecos(*s);
}
