// What a contract owes and what period a concept names: the pure rules, case by case.
#include <gtest/gtest.h>

#include "core/cuotas.hpp"

using tavelo::CuotaDebida;
using tavelo::PeriodoCuota;

namespace {

// Tests the pure fee rules through tables of cases. periodo_nombrado and periodo_ilegible read a
// period from a hand-typed concept. cuota_debida takes a contract, the periods its live invoices
// already cover and today's date, and returns the next days owed with their base amount in cents.
// concepto_de_cuota turns such a debt into receipt text. Each table runs in a loop that tags any
// failure with the case's own text, and mes builds the monthly periods that many cases expect.
PeriodoCuota mes(int anio, int m) {
  // Pads months below 10 with a zero, so mes(2027, 1) passes "2027-01-01" and mes(2027, 11) passes
  // "2027-11-01".
  return tavelo::periodo_de_cuota("mensual", std::to_string(anio) + (m < 10 ? "-0" : "-") + std::to_string(m) + "-01");
}

}  // namespace

// Concepts typed by hand: words in any order, lists and spans of months, "recibo" and "factura".
TEST(Cuotas, ConceptsNameTheirPeriodInAnyOrderAndAsLists) {
  struct Caso {
    const char* concepto;
    std::optional<PeriodoCuota> periodo;
    // True only when the concept names a fee but no single unbroken run of months can be read from
    // it, as with "enero y marzo".
    bool ilegible;
  };
  // t1 and feb_abr are built by hand as three-month spans; enero and febrero come from the
  // library's monthly period.
  const PeriodoCuota enero = mes(2027, 1), febrero = mes(2027, 2), t1{"2027-01-01", "2027-03-31"},
                     feb_abr{"2027-02-01", "2027-04-30"};
  const Caso casos[] = {
      {"Cuota de enero del año 2027", enero, false},
      {"Cuota del primer trimestre del año 2027", t1, false},
      {"Cuota mensual de febrero, año 2027", febrero, false},
      {"Cuota enero, febrero y marzo 2027", t1, false},
      {"Cuota enero y febrero 2027, marzo 2027", t1, false},
      {"Cuota febrero, marzo y abril 2027", feb_abr, false},
      {"Cuota febrero - abril 2027", feb_abr, false},
      {"Cuota 2027: febrero a abril", feb_abr, false},
      {"Cuota noviembre, diciembre y enero de 2027", PeriodoCuota{"2026-11-01", "2027-01-31"}, false},
      {"Recibo cuota febrero 2027", febrero, false},
      {"Factura cuota 1T 2027", t1, false},
      {"Factura del trimestre 1 de 2027", t1, false},
      {"Cuota años 2027 y 2028", PeriodoCuota{"2027-01-01", "2028-12-31"}, false},
      {"Cuota SaaS Tavelo (Estándar) - Marzo de 2027, del 15/03/2027 al 31/03/2027 (17 días)",
       PeriodoCuota{"2027-03-15", "2027-03-31"}, false},
      // A fee, but no one run of months: kept, and said so.
      {"Cuota enero y marzo 2027", std::nullopt, true},
      {"Recibo invierno 2027", std::nullopt, true},
      {"Factura de marzo", std::nullopt, true},
      {"Cuota 1T y febrero 2027", std::nullopt, true},
      {"Cuota 15/01/2027", std::nullopt, true},
      // No fee, or no period named.
      {"Reparación de enero 2027", std::nullopt, false},
      {"Factura de alta", std::nullopt, false},
      {"Cuota anual", std::nullopt, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(tavelo::periodo_nombrado(c.concepto), c.periodo) << c.concepto;
    EXPECT_EQ(tavelo::periodo_ilegible(c.concepto), c.ilegible) << c.concepto;
  }
}

// Every day of a contract once: what the next receipt bills, given what the live invoices bill.
TEST(Cuotas, TheNextReceiptBillsTheFirstDaysNoInvoiceBills) {
  // One contract per case, checked against the invoices that already cover part of it.
  struct Caso {
    const char* que;
    tavelo::ContratoCuotas contrato;
    std::vector<PeriodoCuota> cubiertos;
    // Compared in full before base_cents, so a wrong span shows up on its own.
    std::optional<PeriodoCuota> dias;  // none: nothing owed
    // Left at 0 and never checked in the cases where nothing is owed.
    int64_t base_cents = 0;
  };
  // Fixed, so the case with no start and nothing billed falls on May 2027, not on the day the test
  // runs.
  const std::string hoy = "2027-05-20";
  // The expected amounts fit a monthly fee split by days, for example 4500 × 17/31 ≈ 2468 for
  // 15–31 March and 4500 × 14/31 ≈ 2032 for 1–14 March 2028, and a yearly fee split by whole
  // months, 30000 × 2/12 = 5000.
  const Caso casos[] = {
      {"whole month", {"mensual", 4500, "2027-01-01", "2027-12-31"}, {mes(2027, 1)}, mes(2027, 2), 4500},
      {"no start, nothing billed: today's period", {"mensual", 4500}, {}, mes(2027, 5), 4500},
      {"no start: from the first day ever billed",
       {"mensual", 4500, std::nullopt, std::nullopt, "2027-01-01"}, {mes(2027, 2)}, mes(2027, 1), 4500},
      {"starts mid-month", {"mensual", 4500, "2027-03-15", "2028-03-14"}, {}, PeriodoCuota{"2027-03-15", "2027-03-31"},
       2468},
      {"ends mid-month", {"mensual", 4500, "2027-03-15", "2028-03-14"}, {PeriodoCuota{"2027-03-15", "2028-02-29"}},
       PeriodoCuota{"2028-03-01", "2028-03-14"}, 2032},
      {"yearly from November", {"anual", 30000, "2027-11-01", "2028-10-31"}, {},
       PeriodoCuota{"2027-11-01", "2027-12-31"}, 5000},
      {"yearly to October", {"anual", 30000, "2027-11-01", "2028-10-31"}, {PeriodoCuota{"2027-11-01", "2027-12-31"}},
       PeriodoCuota{"2028-01-01", "2028-10-31"}, 25000},
      {"cycle changed to yearly in May", {"anual", 54000, "2027-01-01", "2028-12-31"},
       {mes(2027, 1), mes(2027, 2), mes(2027, 3), mes(2027, 4)}, PeriodoCuota{"2027-05-01", "2027-12-31"}, 36000},
      {"an invoice ahead bills the rest", {"mensual", 4500, "2027-01-01", "2027-06-15"},
       {mes(2027, 1), PeriodoCuota{"2027-06-16", "2028-06-15"}}, PeriodoCuota{"2027-02-01", "2027-02-28"}, 4500},
      {"renewed early: the days up to the old end", {"mensual", 4500, "2027-01-01", "2028-06-15"},
       {PeriodoCuota{"2027-01-01", "2027-05-31"}, PeriodoCuota{"2027-06-16", "2028-06-15"}},
       PeriodoCuota{"2027-06-01", "2027-06-15"}, 2250},
      {"overlapping invoices", {"mensual", 4500, "2027-01-01", "2027-12-31"},
       {PeriodoCuota{"2027-01-01", "2027-03-31"}, mes(2027, 2)}, mes(2027, 4), 4500},
      {"an earlier release's database: nothing before its first day billed",
       {"mensual", 4500, "2026-01-01", "2027-12-31", "2026-12-01", "2026-12-01"}, {mes(2026, 12)}, mes(2027, 1), 4500},
      {"all billed", {"mensual", 4500, "2027-01-01", "2027-02-28"}, {mes(2027, 1), mes(2027, 2)}, std::nullopt},
      {"billed past its end", {"trimestral", 12000, "2027-01-01", "2027-02-15"}, {PeriodoCuota{"2027-01-01", "2027-03-31"}},
       std::nullopt},
  };
  for (const auto& c : casos) {
    auto d = tavelo::cuota_debida(c.contrato, c.cubiertos, hoy);
    // An empty result maps to nullopt, so a case expecting nothing owed passes only when nothing
    // comes back.
    EXPECT_EQ(d ? std::optional(d->dias) : std::nullopt, c.dias) << c.que;
    // The amount is compared only when both sides have days; otherwise it has no meaning.
    if (d && c.dias) {
      EXPECT_EQ(d->base_cents, c.base_cents) << c.que;
    }
  }
  // Past the calendar's last day: the store refuses it.
  EXPECT_THROW(tavelo::cuota_debida({"mensual", 4500}, {PeriodoCuota{"9999-12-01", "9999-12-31"}}, "9999-12-20"),
               tavelo::FueraDelCalendario);
}

// A receipt for part of a period names the period and says its days.
TEST(Cuotas, APartReceiptNamesItsPeriodAndDays) {
  // Fields in order: the whole period, the days billed, the base in cents. When the days equal the
  // period, the text names the period alone.
  const CuotaDebida entera{mes(2027, 5), mes(2027, 5), 4500};
  EXPECT_EQ(tavelo::concepto_de_cuota("Estándar", "mensual", entera), "Cuota SaaS Tavelo (Estándar) - Mayo de 2027");
  // November and December 2027 are 30 + 31 = 61 days, and the text gives that count after the
  // dates.
  const CuotaDebida parte{{"2027-01-01", "2027-12-31"}, {"2027-11-01", "2027-12-31"}, 5000};
  EXPECT_EQ(tavelo::concepto_de_cuota("Estándar", "anual", parte),
            "Cuota SaaS Tavelo (Estándar) - Año 2027, del 01/11/2027 al 31/12/2027 (61 días)");
  // A single day reads "1 día", singular; 145 is close to 4500/31.
  const CuotaDebida un_dia{mes(2027, 5), {"2027-05-31", "2027-05-31"}, 145};
  EXPECT_EQ(tavelo::concepto_de_cuota("Estándar", "mensual", un_dia),
            "Cuota SaaS Tavelo (Estándar) - Mayo de 2027, del 31/05/2027 al 31/05/2027 (1 día)");
}
