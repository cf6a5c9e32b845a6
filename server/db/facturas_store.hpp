// The invoices the operator issues to each client community (table `facturas`, owned here), and
// the fee emissions made from the communities' contracts. Amounts are kept in integer cents; the
// VAT rate in percent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cuotas.hpp"
#include "db/db.hpp"

namespace tavelo {

bool is_factura_estado(const std::string& v);   // pendiente | pagada | anulada
bool is_metodo_pago(const std::string& v);      // transferencia | domiciliacion | tarjeta | bizum

struct Factura {
  int64_t id = 0;
  int64_t comunidad_id = 0;
  std::string numero_factura;
  std::string comunidad_nombre;
  std::optional<std::string> comunidad_cif;
  std::optional<std::string> comunidad_direccion;
  std::string concepto;
  int64_t base_cents = 0;
  double iva_porcentaje = 21;
  int64_t iva_cents = 0;
  int64_t total_cents = 0;
  std::optional<std::string> fecha_emision;      // yyyy-mm-dd
  std::optional<std::string> fecha_vencimiento;  // yyyy-mm-dd
  std::optional<std::string> fecha_pago;         // yyyy-mm-dd
  std::string estado = "pendiente";
  std::string metodo_pago = "transferencia";
  std::optional<std::string> notas;
  std::optional<std::string> pagada_por;  // the card session that settled it, if any
};

struct NuevaFactura {
  int64_t comunidad_id = 0;
  std::optional<std::string> numero_factura;     // assigned when absent
  std::string concepto;
  int64_t base_cents = 0;
  double iva_porcentaje = 21;
  std::optional<std::string> fecha_emision;      // today when absent
  std::optional<std::string> fecha_vencimiento;
  std::string estado = "pendiente";
  std::string metodo_pago = "transferencia";
  std::optional<std::string> notas;
  // The days the invoice bills (first and last). When absent, a fee invoice ("Cuota ...")
  // whose concept names its period ("... - Mayo de 2026") bills that one.
  std::optional<PeriodoCuota> periodo;
};

// VAT of a base at a rate, rounded half away from zero to the cent.
int64_t iva_en_centimos(int64_t base_cents, double iva_porcentaje);

// Creates the invoice with the community's name, tax id and address copied onto it. Returns
// nullopt when the number is taken (the caller answers 409); throws DbError on
// other failures. The caller checks that the community exists. Runs inside the caller's
// transaction when there is one.
std::optional<Factura> crear_factura(Db& db, const NuevaFactura& nueva);

std::optional<Factura> get_factura(Db& db, int64_t id);
// Every invoice (comunidad_id absent) or one community's, newest issue date first.
std::vector<Factura> list_facturas(Db& db, std::optional<int64_t> comunidad_id = std::nullopt);
// Moves with every change to any invoice (an invoice keeps its own copy of its community's data).
int64_t facturas_version(Db& db);
// Sets the state; "pagada" sets fecha_pago to today (and the method when given), any other
// state clears it. `pagada_por` names the payment that settles it (a card session); a change
// without one forgets the previous payment, unless a paid invoice is only marked paid again.
// False when the invoice does not exist.
bool set_estado_factura(Db& db, int64_t id, const std::string& estado,
                        const std::optional<std::string>& metodo_pago = std::nullopt,
                        const std::optional<std::string>& pagada_por = std::nullopt);
bool delete_factura(Db& db, int64_t id);
// Names the card session that settled a paid invoice that names none yet (invoices paid before
// the invoice kept it); an invoice no longer paid is left as it is.
void anotar_pago_con_tarjeta(Db& db, int64_t id, const std::string& sesion);

// The communities billed before their invoices were kept here (the demo's) owe no day before the
// first one their invoices bill, or before the period of today when none bills one. Those that
// have such a day already keep it.
void facturado_desde_sus_facturas(Db& db);

// The last day any live (not annulled) invoice of the community bills; none when none bills a day.
std::optional<std::string> ultimo_dia_facturado(Db& db, int64_t comunidad_id);

// What every invoice adds up to: paid, and still unpaid.
struct TotalesFacturas {
  int64_t cobrado_cents = 0, pendiente_cents = 0;
};
TotalesFacturas totales_facturas(Db& db);

// Keeps a community's payment state in step with its invoices: an unpaid one past its due date
// makes it "vencido", any other unpaid one "pendiente", none "al_dia".
void sincronizar_estado_pago(Db& db, int64_t comunidad_id);
// The earliest due date of the unpaid invoices of every community that has one (or of the one).
std::unordered_map<int64_t, std::string> vencimientos_pendientes(Db& db,
                                                                 std::optional<int64_t> comunidad_id = std::nullopt);
// A community's payment state on `hoy`, from the one stored (kept in step with its invoices, or
// set by the operator) and its earliest unpaid due date: "vencido" from the day after that date,
// with no write.
std::string estado_pago_en(const std::string& guardado, const std::unordered_map<int64_t, std::string>& vencimientos,
                           int64_t comunidad_id, const std::string& hoy);

// ---- Fee emissions ------------------------------------------------------------------------
// What a community's invoices tell its emission line.
struct CobroEmision {
  std::optional<int64_t> factura_pendiente_id;  // the newest unpaid invoice
  std::optional<int64_t> ultima_factura_id;
  std::optional<std::string> ultima_factura_estado;
  std::optional<std::string> ultima_factura_numero;
  std::optional<std::string> ultima_factura_fecha;
  std::vector<PeriodoCuota> cubiertos;  // what the live (not annulled) invoices bill, by start
  std::optional<std::string> primer_dia;  // the first day any invoice ever billed, annulled ones too
  std::optional<std::string> desde;       // the first day an earlier release had billed: none owed before
};

// Why a contract bills no fee now: the community is suspended; its contract has ended with
// every day of it billed; or it runs on, but no day of it is left to bill.
enum class SinCuota { ninguna, suspendida, contrato_terminado, contrato_facturado };

// One line per client community: its next subscription receipt, whatever month it falls due.
struct LineaEmision : CobroEmision {
  int64_t id = 0;  // the community
  std::string nombre;
  std::optional<std::string> cif;
  std::optional<std::string> direccion;
  std::string estado;  // the community's
  std::string plan;
  std::string ciclo_facturacion;
  int64_t cuota_cents = 0;  // base of one billing cycle
  std::string metodo_pago;
  std::optional<std::string> iban;
  std::optional<std::string> contacto_nombre;
  std::optional<std::string> contacto_telefono;
  std::optional<std::string> inicio_contrato;
  std::optional<std::string> fin_contrato;
  // The next receipt its contract owes (cuota_debida; none when sin_cuota says why, or when it
  // lies past the year 9999), as list_lineas_emision found it for its day.
  std::optional<CuotaDebida> siguiente;
  SinCuota sin_cuota = SinCuota::ninguna;

  // Free plan or nothing to charge: never billed.
  bool gratuita() const;
  // A receipt is issued and still unpaid.
  bool en_cobro() const { return factura_pendiente_id.has_value(); }
  bool lista() const { return !gratuita() && !en_cobro() && sin_cuota == SinCuota::ninguna; }
  // A line with nothing to bill and no receipt in collection is left off the list.
  bool se_muestra() const { return gratuita() || en_cobro() || sin_cuota == SinCuota::ninguna; }
};

inline constexpr double kIvaEmisiones = 21;

// Every client community (or just one), by name, with its next period as of `hoy`.
std::vector<LineaEmision> list_lineas_emision(Db& db, const std::string& hoy,
                                              std::optional<int64_t> comunidad_id = std::nullopt);
// The concept of the receipt the line owes next (concepto_de_cuota).
std::string concepto_sugerido(const LineaEmision& l, const CuotaDebida& cuota);
// Why the line bills nothing, as the refusal of its receipt says it ("El contrato de X terminó
// el ...: renuévalo para emitir más cuotas"), and as the mass issue's note names it ("su
// contrato terminó el ...").
std::string motivo_sin_cuota(const LineaEmision& l);
std::string nota_sin_cuota(const LineaEmision& l);

struct Emision {
  int64_t comunidad_id = 0;
  std::optional<std::string> concepto;  // the suggested one when absent
  std::optional<int64_t> base_cents;    // the contract's fee when absent
};

// Issues the receipts asked for (every ready line when `pedidas` is empty) as unpaid invoices
// of each line's next receipt (its days, at its base unless one is given), due in 15 days, numbered in sequence. Readiness and the period
// are found again inside one write transaction, so concurrent runs never bill a community or a
// period twice: a line that is no longer ready is skipped (and reported in `no_listas`). In a
// run over every ready line, one whose next period cannot be billed, or whose contract has
// ended or is suspended, is left out (and reported in `omitidas`, with why) and the others are
// billed; asked for alone, a period past the calendar is refused.
struct ResultadoEmision {
  struct Omitida {
    int64_t comunidad_id = 0;
    std::string nombre;
    std::string motivo;
  };
  std::vector<Factura> emitidas;
  std::vector<int64_t> no_listas;
  std::vector<Omitida> omitidas;
};
ResultadoEmision emitir_recibos(Db& db, const std::vector<Emision>& pedidas);

}  // namespace tavelo
