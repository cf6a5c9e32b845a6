#include "db/pagos_store.hpp"

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "db/facturas_store.hpp"

namespace tavelo {

namespace {

void nombrar_pagos_anteriores(Db& db) {
  struct Pago {
    int64_t factura_id;
    std::string sesion;
  };
  const auto pagos = rows(db.query("SELECT factura_id, id FROM sesiones_pago WHERE estado = 'pagada'"
                                   " ORDER BY factura_id, pagada, rowid"),
                          [](const Stmt& s) { return Pago{s.int64(0), s.text(1)}; });
  for (size_t i = 0; i < pagos.size(); ++i)
    if (i + 1 == pagos.size() || pagos[i + 1].factura_id != pagos[i].factura_id)
      anotar_pago_con_tarjeta(db, pagos[i].factura_id, pagos[i].sesion);
}

const SchemaSteps schema(
    "pagos",
    {R"(CREATE TABLE sesiones_pago (
          id TEXT PRIMARY KEY,
          factura_id INTEGER NOT NULL REFERENCES facturas(id) ON DELETE CASCADE,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          importe_cents INTEGER NOT NULL,
          estado TEXT NOT NULL DEFAULT 'abierta' CHECK (estado IN ('abierta','pagada','cancelada')),
          creada TEXT NOT NULL,
          pagada TEXT);
        CREATE INDEX sesiones_pago_factura ON sesiones_pago(factura_id);)",
     // Invoices paid by card before the invoice kept the session that settled it: each one still
     // paid names its latest paid session, or that payment would read as reopened.
     SchemaStep("", nombrar_pagos_anteriores)},
    3);

}  // namespace

SesionPago abrir_sesion_pago(Db& db, int64_t comunidad_id, int64_t factura_id) {
  SesionPago s;
  db.transaction([&] {
    auto f = get_factura(db, factura_id);
    if (!f || f->comunidad_id != comunidad_id)
      throw StoreRefusal(StoreRefusal::Kind::not_found, "La factura no existe");
    if (f->estado != "pendiente")
      throw StoreRefusal(StoreRefusal::Kind::conflict, "Esta factura no está pendiente de pago");
    s.id = random_token();
    s.factura_id = f->id;
    s.comunidad_id = comunidad_id;
    s.numero_factura = f->numero_factura;
    s.concepto = f->concepto;
    s.importe_cents = f->total_cents;
    s.estado = "abierta";
    db.exec("INSERT INTO sesiones_pago (id, factura_id, comunidad_id, importe_cents, creada) VALUES (?1,?2,?3,?4,?5)",
            s.id, s.factura_id, s.comunidad_id, s.importe_cents, now_iso());
  });
  return s;
}

std::optional<SesionPago> get_sesion_pago(Db& db, const std::string& id) {
  auto s = row(
      db.query("SELECT id, factura_id, comunidad_id, importe_cents, estado FROM sesiones_pago WHERE id = ?1", id),
      [](const Stmt& q) {
        return SesionPago{.id = q.text(0), .factura_id = q.int64(1), .comunidad_id = q.int64(2),
                          .importe_cents = q.int64(3), .estado = q.text(4)};
      });
  if (!s) return std::nullopt;
  // The session goes with its invoice (ON DELETE CASCADE): there is always one.
  auto f = get_factura(db, s->factura_id);
  if (!f) return std::nullopt;
  s->numero_factura = f->numero_factura;
  s->concepto = f->concepto;
  // Read from the invoice as it stands, whoever settled it last: a release that kept no record
  // of reopened invoices reads the same history the same way.
  s->cobrada = s->estado == "pagada" && f->estado == "pagada";
  return s;
}

ResultadoPago pagar_sesion(Db& db, const std::string& id) {
  ResultadoPago r = ResultadoPago::desconocida;
  // BEGIN IMMEDIATE: concurrent confirmations of one session, or of two sessions of one
  // invoice, run one after the other and only the first finds the invoice pending.
  db.transaction([&] {
    auto s = get_sesion_pago(db, id);
    if (!s) return;
    if (s->estado == "pagada") {
      r = s->cobrada ? ResultadoPago::ya_pagada : ResultadoPago::reabierta;
      return;
    }
    auto f = get_factura(db, s->factura_id);
    if (s->estado != "abierta" || !f || f->estado != "pendiente") {
      r = ResultadoPago::no_pendiente;
      db.exec("UPDATE sesiones_pago SET estado = 'cancelada' WHERE id = ?1 AND estado = 'abierta'", id);
      return;
    }
    set_estado_factura(db, f->id, "pagada", std::string("tarjeta"), s->id);
    db.exec("UPDATE sesiones_pago SET estado = 'pagada', pagada = ?2 WHERE id = ?1", id, now_iso());
    r = ResultadoPago::pagada;
  });
  return r;
}

void cancelar_sesion(Db& db, const std::string& id) {
  db.exec("UPDATE sesiones_pago SET estado = 'cancelada' WHERE id = ?1 AND estado = 'abierta'", id);
}

}  // namespace tavelo
