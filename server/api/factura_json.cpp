/*
 * Builds the JSON object for one invoice: every amount stored as integer cents goes out as euros
 * through euros(), and the optional texts and dates go through nullable.
 */
#include "api/factura_json.hpp"

namespace tavelo {

// Plain division as a double: 1999 cents give 19.99 and -50 give -0.5.
double euros(int64_t cents) { return static_cast<double>(cents) / 100.0; }

json factura_json(const Factura& f) {
  return {{"id", f.id},
          {"comunidad_id", f.comunidad_id},
          {"numero_factura", f.numero_factura},
          {"comunidad_nombre", f.comunidad_nombre},
          {"comunidad_cif", nullable(f.comunidad_cif)},
          {"comunidad_direccion", nullable(f.comunidad_direccion)},
          {"concepto", f.concepto},
          {"base_imponible", euros(f.base_cents)},
          {"iva_porcentaje", f.iva_porcentaje},
          {"iva_importe", euros(f.iva_cents)},
          {"total", euros(f.total_cents)},
          {"fecha_emision", nullable(f.fecha_emision)},
          {"fecha_vencimiento", nullable(f.fecha_vencimiento)},
          {"fecha_pago", nullable(f.fecha_pago)},
          {"estado", f.estado},
          {"metodo_pago", f.metodo_pago},
          {"notas", nullable(f.notas)}};
}

}  // namespace tavelo
