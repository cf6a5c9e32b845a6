// Communities (table `comunidades`, owned here): each community's name, address and tax id, and
// for the operator its contract (plan, price per billing cycle, contract dates, collection data,
// contact), the operator's figures, and renewals. Prices are integer cents; dates are yyyy-mm-dd.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "db/facturas_store.hpp"

namespace tavelo {

// ---- The community record ------------------------------------------------
struct Comunidad {
  int64_t id = 0;
  std::string nombre, direccion, cif;
};
std::optional<Comunidad> find_community(Db& db, int64_t id);
// The community with that tax id (the demo seed finds its communities again by it).
std::optional<int64_t> find_community_by_cif(Db& db, const std::string& cif);
int64_t create_community(Db& db, const std::string& nombre, const std::string& direccion, const std::string& cif);
// Saves name, address and tax id (the community settings' part of the record).
void update_community(Db& db, const Comunidad& comunidad);

// ---- Contracts -------------------------------------------------------------
bool is_estado_comunidad(const std::string& v);   // activa | en_prueba | suspendida
bool is_plan(const std::string& v);               // Gratuito | Estándar | Personalizado
bool is_ciclo_facturacion(const std::string& v);  // mensual | trimestral | anual
bool is_estado_pago(const std::string& v);        // al_dia | pendiente | vencido

// The community's billing cycle ("mensual" when it does not exist).
std::string ciclo_de_comunidad(Db& db, int64_t id);

// The contract and data of one client community, as stored.
struct DatosComunidad {
  std::string nombre;
  std::optional<std::string> cif;
  std::optional<std::string> direccion;
  std::string estado = "activa";
  std::string plan = "Estándar";
  int64_t precio_cents = 0;  // per billing cycle
  std::string ciclo_facturacion = "mensual";
  std::optional<std::string> fecha_inicio_contrato;
  std::optional<std::string> fecha_fin_contrato;
  std::string estado_pago = "al_dia";
  std::string metodo_pago = "transferencia";
  std::optional<std::string> iban;
  std::optional<std::string> contacto_nombre;
  std::optional<std::string> contacto_email;
  std::optional<std::string> contacto_telefono;
  std::optional<std::string> notas;
};

struct ComunidadCliente : DatosComunidad {
  int64_t id = 0;
};

// Every client community, by name; `each_` hands them over one by one without keeping them.
void each_comunidad_cliente(Db& db, const std::function<void(const ComunidadCliente&)>& fn);
int64_t count_comunidades_cliente(Db& db);
// Every community's id.
std::vector<int64_t> ids_de_comunidades(Db& db);
// Moves with every change to any community.
int64_t comunidades_version(Db& db);
std::optional<ComunidadCliente> get_comunidad_cliente(Db& db, int64_t id);
int64_t crear_comunidad_cliente(Db& db, const DatosComunidad& datos);
// False when the community does not exist.
bool actualizar_comunidad_cliente(Db& db, int64_t id, const DatosComunidad& datos);
// The payment state its invoices give it (kept in step by the invoices store).
void set_estado_pago(Db& db, int64_t id, const std::string& estado_pago);

// ---- Dates ----------------------------------------------------------------
// Every date the back end works out and stores (contract ends, periods, due dates) stays within
// four-digit years, as the dates it accepts do: a result outside is refused with this (a 400),
// thrown before anything is written, so the caller's transaction writes and invoices nothing.
struct FechaFueraDeRango : StoreRefusal {
  FechaFueraDeRango()
      : StoreRefusal(Kind::invalid, "La fecha resultante queda fuera del calendario admitido (del año 0000 al 9999)") {}
};
// Days from `desde` to `hasta` (both yyyy-mm-dd); negative when `hasta` is earlier.
int64_t dias_entre(const std::string& desde, const std::string& hasta);
// `fecha` plus `dias` days / plus `meses` months (the day is kept, or the month's last day);
// FechaFueraDeRango past 9999-12-31 or before 0000-01-01.
std::string sumar_dias(const std::string& fecha, int64_t dias);
std::string sumar_meses(const std::string& fecha, int meses);
// The last day of the month of `fecha` plus `meses` months.
std::string fin_de_mes(const std::string& fecha, int meses = 0);

// ---- Figures --------------------------------------------------------------
struct EstadisticasMaster {
  int64_t mrr_cents = 0;  // monthly value of every active, non-free contract running today
  int64_t total = 0, activas = 0, en_prueba = 0;
  int64_t vencen_pronto = 0;  // contract ends today or within the next 30 days
  int64_t vencidos = 0;       // contract ended before today
  int64_t cobrado_cents = 0, pendiente_cents = 0;
};
EstadisticasMaster estadisticas_master(Db& db, const std::string& hoy);

// ---- Renewals ---------------------------------------------------------------
struct Renovacion {
  std::string fecha_fin_contrato;
  std::optional<Factura> factura;  // none for a free or zero-priced contract, or when not asked for
  bool ya_facturada = false;       // asked for, but live invoices already bill every renewed day
};
// Extends the contract by `meses` from its end, or from `hoy` when it has ended (it then starts
// again today), makes the community active, and, when asked, issues a pending invoice for the
// renewed days no live invoice bills yet, at the contract's price for the months they make.
// nullopt when the community does not exist.
std::optional<Renovacion> renovar_contrato(Db& db, int64_t id, int meses, bool generar_factura,
                                           const std::string& hoy);

}  // namespace tavelo
