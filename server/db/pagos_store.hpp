// Card checkout sessions of the stand-in hosted checkout: one per attempt to pay a pending
// invoice. The id is the session's only secret (256 random bits, URL-safe).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"

namespace tavelo {

struct SesionPago {
  std::string id;
  int64_t factura_id = 0;
  int64_t comunidad_id = 0;
  std::string numero_factura{};
  std::string concepto{};
  int64_t importe_cents = 0;
  std::string estado;  // abierta | pagada | cancelada
  // Paid, and its invoice stands paid: false while the operator has it reopened (pending or
  // annulled), true again once it is paid, by this payment or any other.
  bool cobrada = false;
};

// Opens a session for the community's pending invoice. Errors: not_found when the invoice is
// not the community's, conflict when it is not pending.
SesionPago abrir_sesion_pago(Db& db, int64_t comunidad_id, int64_t factura_id);

std::optional<SesionPago> get_sesion_pago(Db& db, const std::string& id);

enum class ResultadoPago { pagada, ya_pagada, reabierta, no_pendiente, desconocida };
// Pays the session's invoice by card, once: the invoice turns "pagada" only if it is still
// pending and the session still open. Replays answer ya_pagada, or reabierta while the invoice
// is reopened after this payment, and change nothing.
ResultadoPago pagar_sesion(Db& db, const std::string& id);
// Marks an open session abandoned; a paid one stays paid.
void cancelar_sesion(Db& db, const std::string& id);

}  // namespace tavelo
