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

// The period a fee invoice's concept ("Cuota ...") names: a month ("Enero de 2027", "enero
// 2027", "febrero 27", "01/2027", "2027-01"), a quarter ("1º trimestre de 2027", "1er",
// "primer", "1T", "T1", "Q1"...) or a year ("Año 2027", "anual 2027"), in any letter case,
// after any dash and with any note after it; two of a kind joined by "y", "a" or a dash name
// both and what lies between. None for other invoices.
std::optional<PeriodoCuota> periodo_nombrado(const std::string& concepto);
// A fee concept that names a year but no period periodo_nombrado reads: it bills nothing.
bool periodo_ilegible(const std::string& concepto);

// What an invoice written without its period bills. A release that kept only the last day gave
// it (`fin`); the concept tells the rest, and a fee invoice that names no period bills the one
// of its issue date in its community's cycle.
std::optional<PeriodoCuota> periodo_leido(const std::string& concepto, const std::optional<std::string>& emision,
                                          const std::optional<std::string>& fin, const std::string& ciclo);

// A contract as its fees see it.
struct ContratoCuotas {
  std::string ciclo;
  std::optional<std::string> inicio, fin;
};

// The one rule for the next receipt: the first period of its cycle that lies in the contract
// (no day before its start, none after its end), from the first one a live invoice bills (the
// period of `hoy` when none does, or the contract's first when it starts later), that no live
// invoice bills any day of. `cubiertos` are what the live invoices bill, by start. A period a
// paid or pending invoice bills, wholly or in part, is never proposed again. None when the next
// such period would pass the contract's end; FueraDelCalendario when it lies past the year 9999.
std::optional<PeriodoCuota> periodo_a_emitir(const ContratoCuotas& c, const std::vector<PeriodoCuota>& cubiertos,
                                             const std::string& hoy);

}  // namespace tavelo
