// What a contract owes, and what period a fee invoice's concept names: pure logic over dates
// (yyyy-mm-dd) and text, with no store behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelo {

// A span of days an invoice bills (yyyy-mm-dd, both included); for a fee receipt, the calendar
// month, quarter or year of its billing cycle.
struct PeriodoCuota {
  std::string inicio;
  std::string fin;
  bool operator==(const PeriodoCuota&) const = default;
};

// A period worked out here would pass the year 9999 (the store answers it as its own refusal).
struct FueraDelCalendario : std::range_error {
  FueraDelCalendario() : std::range_error("fecha fuera del calendario") {}
};

// Months one billing cycle ("mensual", "trimestral", "anual") covers: 1, 3 or 12.
int meses_del_ciclo(const std::string& ciclo);
// dd/mm/yyyy of a yyyy-mm-dd date, as messages and invoice concepts show it.
std::string fecha_es(const std::string& fecha);

// The period of the cycle that holds the date.
PeriodoCuota periodo_de_cuota(const std::string& ciclo, const std::string& fecha);
// "Mayo de 2026", "2º trimestre de 2026" or "Año 2026", as the suggested concepts name them.
std::string nombre_periodo(const std::string& ciclo, const PeriodoCuota& p);

// The period a fee invoice's concept names (one with "cuota", "recibo" or "factura" among its
// words): months ("Enero de 2027", "enero 2027", "febrero 27", "01/2027", "2027-01"), quarters
// ("1º trimestre de 2027", "1er", "primer", "1T", "T1", "Q1"...) or years ("Año 2027", "anual
// 2027"), in any letter case and word order, listed with commas, "y", or spanned with "a" or
// a dash, as long as they make one run; or the days between two whole dates ("del 15/03/2027 al
// 31/03/2027"). None for other invoices.
std::optional<PeriodoCuota> periodo_nombrado(const std::string& concepto);
// A fee concept that names a month, quarter, year or date, but no period periodo_nombrado
// reads: it bills nothing, and the operator is told.
bool periodo_ilegible(const std::string& concepto);

// What an invoice written without its period bills. A release that kept only the last day gave
// it (`fin`); the concept tells the rest, and a fee invoice that names no period bills the one
// of its issue date in its community's cycle.
std::optional<PeriodoCuota> periodo_leido(const std::string& concepto, const std::optional<std::string>& emision,
                                          const std::optional<std::string>& fin, const std::string& ciclo);

// A contract as its fees see it.
struct ContratoCuotas {
  std::string ciclo;
  int64_t precio_cents = 0;  // per cycle
  std::optional<std::string> inicio = std::nullopt, fin = std::nullopt;
  // The first day any invoice of it ever billed (annulled ones too), for a contract with no start.
  std::optional<std::string> primer_dia = std::nullopt;
  // No day before this one is owed: the first a database of an earlier release had billed.
  std::optional<std::string> desde = std::nullopt;
};

// The next receipt a contract owes: the days of one period of its cycle.
struct CuotaDebida {
  PeriodoCuota periodo;  // the calendar month, quarter or year
  PeriodoCuota dias;     // what of it is billed: all, or the days left in it
  int64_t base_cents = 0;
  bool entera() const { return dias == periodo; }
};

// What is owed runs from the contract's start (the first day ever billed when it has none, else
// the period of `hoy`; never before `desde`), and every day of it is billed once, at the price
// per cycle. The next receipt bills the first day no live invoice bills (`cubiertos`, by start;
// an annulled invoice bills nothing) and the days after it up to the end of its period, the
// contract's end or the next invoice, whichever comes first: a period only partly inside the
// contract, or partly billed already, is billed for its days left, pro rata by day within each
// month. None when every day to the contract's end is billed; FueraDelCalendario when the next
// day lies past the year 9999.
std::optional<CuotaDebida> cuota_debida(const ContratoCuotas& c, const std::vector<PeriodoCuota>& cubiertos,
                                        const std::string& hoy);
// "Cuota SaaS Tavelo (<plan>) - <periodo>", and for part of a period ", del <d> al <d> (<n> días)".
std::string concepto_de_cuota(const std::string& plan, const std::string& ciclo, const CuotaDebida& c);

}  // namespace tavelo
