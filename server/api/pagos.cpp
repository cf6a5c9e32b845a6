// The board's subscription receipts and their card payment through the stand-in checkout.
// The board and the operator see and pay only the invoices of the token's community.
#include "api/factura_json.hpp"
#include "api/registry.hpp"
#include "checkout/pagina.hpp"
#include "core/cuotas.hpp"
#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/facturas_store.hpp"
#include "db/pagos_store.hpp"

namespace tavelo {

namespace {

// Session ids are 64 lower-case hex characters; anything else is unknown without a query.
bool plausible_session_id(const std::string& id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void send_html(httplib::Response& res, const ServerSettings& settings, const std::string& html, int status = 200) {
  res.status = status;
  // The page has no script; its forms post here and are redirected back to the page (browsers
  // hold redirects of a form to form-action as well).
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' " +
                                                settings.page_origin() + "; frame-ancestors 'none'");
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

// A paid session whose invoice the operator reopened afterwards: it is spent, and says so.
constexpr const char* kSesionReabierta =
    "El recibo se ha reabierto después de este pago y no se ha cobrado nada. Vuelve a la aplicación para "
    "pagarlo de nuevo.";

// Back to the page: only ever the configured page origin, never an address from the request.
void back_to_page(httplib::Response& res, const ServerSettings& settings, const std::string& query) {
  res.status = 303;
  res.set_header("Location", settings.page_origin() + "/?" + query);
}

void register_pagos_routes(Api& api) {
  Db& db = api.db();
  const ServerSettings& settings = api.settings();

  api.get("/pagos/mis-recibos", Roles::junta_y_operador, [&db](auto&, auto& res, const Caller& caller) {
    auto facturas = list_facturas(db, caller.comunidad_id);
    json lista = json::array();
    int64_t pendientes = 0;
    for (const auto& f : facturas) {
      if (f.estado == "pendiente") ++pendientes;
      lista.push_back(factura_json(f));
    }
    send_json(res, {{"facturas", std::move(lista)}, {"total_pendientes", pendientes}});
  });

  api.post("/pagos/crear-checkout-session", Roles::junta_y_operador,
           [&db, &settings](auto& req, auto& res, const Caller& caller) {
             json body = json_body(req);
             auto it = body.find("factura_id");
             if (it == body.end() || !it->is_number_integer()) bad_request("Falta la factura a pagar");
             SesionPago s = abrir_sesion_pago(db, caller.comunidad_id, it->template get<int64_t>());
             send_json(res, {{"url", settings.public_origin + "/api/checkout/" + s.id}, {"id", s.id}});
           });

  api.get(R"(/pagos/verificar-sesion/([^/]*))", Roles::junta_y_operador,
          [&db](auto& req, auto& res, const Caller& caller) {
            std::string id = req.matches[1];
            auto s = plausible_session_id(id) ? get_sesion_pago(db, id) : std::nullopt;
            // Another community's session is as unknown as a made-up one.
            if (!s || s->comunidad_id != caller.comunidad_id) {
              send_json(res, {{"pagado", false}, {"mensaje", "La sesión de pago no existe"}}, 404);
              return;
            }
            json out = {{"pagado", s->cobrada}, {"numero_factura", s->numero_factura}};
            if (s->estado == "pagada" && !s->cobrada) out["mensaje"] = kSesionReabierta;
            send_json(res, out);
          });

  // The stand-in checkout itself: reached by the browser with the session id as its only key,
  // as a hosted checkout page would be.
  api.get_public(R"(/checkout/([^/]*))", [&db, &settings](auto& req, auto& res) {
    std::string id = req.matches[1];
    auto s = plausible_session_id(id) ? get_sesion_pago(db, id) : std::nullopt;
    if (!s) return send_html(res, settings, checkout_closed_html("Esta sesión de pago no existe."), 404);
    if (s->estado == "pagada")
      return send_html(res, settings, checkout_closed_html(s->cobrada ? "Este recibo ya está pagado." : kSesionReabierta));
    if (s->estado != "abierta") return send_html(res, settings, checkout_closed_html("Esta sesión de pago ya no está abierta."));
    send_html(res, settings, checkout_html(*s));
  });

  api.post_public(R"(/checkout/([^/]*)/pagar)", [&db, &settings](auto& req, auto& res) {
    std::string id = req.matches[1];
    if (!plausible_session_id(id)) return send_html(res, settings, checkout_closed_html("Esta sesión de pago no existe."), 404);
    switch (pagar_sesion(db, id)) {
      case ResultadoPago::desconocida:
        return send_html(res, settings, checkout_closed_html("Esta sesión de pago no existe."), 404);
      case ResultadoPago::no_pendiente:
        return back_to_page(res, settings, "pago_stripe=cancel");
      case ResultadoPago::reabierta:
        return send_html(res, settings, checkout_closed_html(kSesionReabierta), 409);
      case ResultadoPago::pagada:
      case ResultadoPago::ya_pagada: {
        auto s = get_sesion_pago(db, id);
        return back_to_page(res, settings,
                            "pago_stripe=success&session_id=" + id + "&factura=" + url_encode(s->numero_factura));
      }
    }
  });

  api.post_public(R"(/checkout/([^/]*)/cancelar)", [&db, &settings](auto& req, auto& res) {
    std::string id = req.matches[1];
    if (plausible_session_id(id)) cancelar_sesion(db, id);
    back_to_page(res, settings, "pago_stripe=cancel");
  });
}

// The demo board has one subscription receipt paid and one waiting, so the banner, the
// receipts page and the card payment all have something to show; the other community one. Each
// bills what its community's contract says (the contracts are seeded first): its plan, its
// price per cycle, a period of its cycle and its payment method.
void seed_pagos_demo(DemoContext& ctx) {
  // Dated from today, so the waiting receipt is never overdue in a fresh demo.
  const std::string hoy = today_iso();
  auto emitir = [&](int64_t comunidad, int64_t emitida_hace, const char* estado, bool periodo_anterior) {
    auto c = get_comunidad_cliente(ctx.db, comunidad);
    if (!c) throw std::runtime_error("demo: no existe la comunidad de un recibo");
    // The waiting receipts bill the period of five days ago, the paid one the period before.
    PeriodoCuota periodo = periodo_de_cuota(c->ciclo_facturacion, sumar_dias(hoy, -5));
    if (periodo_anterior) periodo = periodo_de_cuota(c->ciclo_facturacion, sumar_dias(periodo.inicio, -1));
    const std::string emitida = sumar_dias(hoy, -emitida_hace);
    NuevaFactura n;
    n.comunidad_id = comunidad;
    n.concepto = concepto_de_cuota(c->plan, c->ciclo_facturacion, CuotaDebida{periodo, periodo, c->precio_cents});
    n.base_cents = c->precio_cents;
    n.fecha_emision = emitida;
    n.fecha_vencimiento = sumar_dias(emitida, 15);
    n.estado = estado;
    n.metodo_pago = c->metodo_pago;
    n.periodo = periodo;
    crear_factura(ctx.db, n);
  };
  emitir(ctx.comunidad1, 35, "pagada", true);
  emitir(ctx.comunidad1, 5, "pendiente", false);
  emitir(ctx.comunidad2, 5, "pendiente", false);
  // Billed before the demo begins: no community owes a day before the first its receipts bill,
  // or before this period where none does.
  facturado_desde_sus_facturas(ctx.db);
}

const Family family{"pagos", register_pagos_routes, seed_pagos_demo, 3};

}  // namespace

}  // namespace tavelo
