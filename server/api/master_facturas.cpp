// The operator's invoices to the client communities and the periodic fee emissions that
// produce them. Back office only: every call is for the superadmin. Amounts are integer cents
// inside and euros (JSON numbers) on the wire.
#include <cmath>
#include <cstring>

#include "api/factura_json.hpp"
#include "api/registry.hpp"
#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/facturas_store.hpp"
#include "http/lista_guardada.hpp"

namespace tavelo {

namespace {

// Length caps handed to the text readers for the invoice number, the concept and the notes.
constexpr size_t kMaxNumero = 40;
constexpr size_t kMaxConcepto = 500;
constexpr size_t kMaxNotas = 1000;
// Far above any subscription fee, far below where cents stop being exact in a double.
constexpr double kMaxImporte = 100'000'000;

// What the line's next receipt would be called; none when it has no period to bill or its
// periods have run past the last date that can be kept (issuing it is refused).
json concepto_de(const LineaEmision& l) {
  // A line with no next period gives JSON null, so the preview row carries concepto_sugerido: null
  // instead of a made-up concept.
  if (!l.siguiente) return nullptr;
  return concepto_sugerido(l, *l.siguiente);
}

// The base of the receipt the line owes next: the price per cycle, or its share for part of a period.
int64_t base_de(const LineaEmision& l) { return l.siguiente ? l.siguiente->base_cents : l.cuota_cents; }

// Builds one preview row. The base comes from base_de and the VAT from iva_en_centimos at the
// fixed emissions rate, and the total is their sum, so the three amounts shown always add up to
// the cent. estado_emision is pendiente_cobro while the line is en_cobro, otherwise listo.
json linea_json(const LineaEmision& l) {
  const int64_t base = base_de(l);
  int64_t iva = iva_en_centimos(base, kIvaEmisiones);
  return {{"id", l.id},
          {"nombre", l.nombre},
          {"cif", nullable(l.cif)},
          {"direccion", nullable(l.direccion)},
          {"plan", l.plan},
          {"ciclo_facturacion", l.ciclo_facturacion},
          {"cuota_base", euros(base)},
          {"iva_importe", euros(iva)},
          {"cuota_total", euros(base + iva)},
          {"metodo_pago", l.metodo_pago},
          {"iban", nullable(l.iban)},
          {"estado_emision", l.en_cobro() ? "pendiente_cobro" : "listo"},
          {"factura_pendiente_id", nullable(l.factura_pendiente_id)},
          {"ultima_factura_id", nullable(l.ultima_factura_id)},
          {"ultima_factura_estado", nullable(l.ultima_factura_estado)},
          {"ultima_factura_numero", nullable(l.ultima_factura_numero)},
          {"ultima_factura_fecha", nullable(l.ultima_factura_fecha)},
          {"concepto_sugerido", concepto_de(l)},
          {"contacto_nombre", nullable(l.contacto_nombre)},
          {"contacto_telefono", nullable(l.contacto_telefono)}};
}

// A non-negative amount in euros, as a JSON number, to the cent.
std::optional<int64_t> importe_field(const json& body, const char* key, const std::string& mensaje) {
  // A missing or null key gives nullopt, leaving the caller to decide whether the amount is
  // required. A present value that is not a number is refused with the caller's message.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) bad_request(mensaje);
  double v = it->get<double>();
  // isfinite must come first: NaN fails both v < 0 and v > kMaxImporte, so without it NaN would
  // pass the range check.
  if (!std::isfinite(v) || v < 0 || v > kMaxImporte) bad_request(mensaje);
  // Rounds to the nearest cent instead of truncating, so a product landing just below a whole
  // cent, such as 1998.9999…, becomes 1999 rather than 1998.
  return std::llround(v * 100.0);
}

// Reads at most 10 characters and requires an ISO date. An absent field stays nullopt.
std::optional<std::string> fecha_field(const json& body, const char* key, const std::string& mensaje) {
  auto v = opt_text_field(body, key, 10);
  if (v && !is_iso_date(*v)) bad_request(mensaje);
  return v;
}

// Trims only when a value is present; nullopt passes through untouched.
std::optional<std::string> trimmed(std::optional<std::string> v) {
  if (v) v = trim(*v);
  return v;
}

// The community id is required and must be a positive integer. Missing or null gets one message,
// and a wrong type or a value of zero or less gets another. A number written with a fraction is
// not an integer here and is refused.
int64_t comunidad_field(const json& body) {
  auto it = body.find("comunidad_id");
  if (it == body.end() || it->is_null()) bad_request("Selecciona la comunidad cliente");
  if (!it->is_number_integer() || it->get<int64_t>() <= 0) bad_request("La comunidad no es válida");
  return it->get<int64_t>();
}

bool comunidad_existe(Db& db, int64_t id) { return find_community(db, id).has_value(); }

// Every body field is validated before the one database lookup at the end, so a malformed body
// gets its 400 even when the community does not exist. iva_porcentaje keeps NuevaFactura's own
// default when the body omits it or sends null.
NuevaFactura nueva_factura_de(Db& db, const json& body) {
  NuevaFactura n;
  n.comunidad_id = comunidad_field(body);
  n.numero_factura = trimmed(opt_text_field(body, "numero_factura", kMaxNumero));
  n.concepto = trim(required_text(body, "concepto", "El concepto de la factura es obligatorio", kMaxConcepto));
  auto base = importe_field(body, "base_imponible", "La base imponible debe ser un número igual o mayor que 0");
  if (!base) bad_request("La base imponible es obligatoria");
  n.base_cents = *base;
  if (auto it = body.find("iva_porcentaje"); it != body.end() && !it->is_null()) {
    if (!it->is_number()) bad_request("El IVA debe ser un porcentaje entre 0 y 100");
    double iva = it->get<double>();
    if (!std::isfinite(iva) || iva < 0 || iva > 100) bad_request("El IVA debe ser un porcentaje entre 0 y 100");
    n.iva_porcentaje = iva;
  }
  // The dates are compared below as strings. That works because fixed-width YYYY-MM-DD text sorts
  // in calendar order, so a due date on the 9th against an issue date on the 10th of the same
  // month is refused.
  n.fecha_emision = fecha_field(body, "fecha_emision", "La fecha de emisión no es válida");
  n.fecha_vencimiento = fecha_field(body, "fecha_vencimiento", "La fecha de vencimiento no es válida");
  // An invoice without an issue date is issued today.
  if (n.fecha_vencimiento && *n.fecha_vencimiento < n.fecha_emision.value_or(today_iso()))
    bad_request("La fecha de vencimiento no puede ser anterior a la de emisión");
  // Without estado or metodo_pago the invoice starts as pendiente and transferencia; any sent
  // value must be one of the listed words.
  n.estado = text_field(body, "estado", 20, "pendiente");
  if (!is_factura_estado(n.estado)) bad_request("Estado no válido: debe ser pendiente, pagada o anulada");
  n.metodo_pago = text_field(body, "metodo_pago", 20, "transferencia");
  if (!is_metodo_pago(n.metodo_pago))
    bad_request("Método de cobro no válido: debe ser transferencia, domiciliacion, tarjeta o bizum");
  n.notas = trimmed(opt_text_field(body, "notas", kMaxNotas));
  // The existence check runs last: a well-formed body naming an unknown community gets 404, not
  // 400.
  if (!comunidad_existe(db, n.comunidad_id)) not_found("La comunidad cliente no existe");
  return n;
}

// Loads the invoice named by the numeric path segment, answering 404 when there is no such row.
Factura existing(Db& db, const httplib::Request& req) {
  auto f = get_factura(db, path_id(req));
  if (!f) not_found("La factura no existe");
  return *f;
}

// As the page shows money: decimal comma, thousands grouped from five integer digits on.
std::string importe_texto(int64_t cents) {
  // The integer euros are grouped only from five digits on. With 1234567 cents the digits are
  // "12345"; a dot goes before each digit whose remaining count is a multiple of 3, giving
  // "12.345", then ",67 €". With 123456 cents, "1234" stays as is.
  const std::string digitos = std::to_string(cents / 100);
  // Written forward: inserting the dots into the string sets off GCC's -Wrestrict.
  std::string entero;
  for (size_t k = 0; k < digitos.size(); ++k) {
    if (digitos.size() >= 5 && k > 0 && (digitos.size() - k) % 3 == 0) entero += '.';
    entero += digitos[k];
  }
  // A remainder under 10 gets a leading zero: 5 cents is written ",05".
  int64_t c = cents % 100;
  return entero + "," + (c < 10 ? "0" : "") + std::to_string(c) + " €";
}

void register_master_facturas_routes(Api& api) {
  Db& db = api.db();

  // The list is sent through send_kept_list under the key master/facturas together with the
  // current facturas_version. The lambda builds the JSON array of all invoices with factura_json.
  api.get("/master/facturas", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    send_kept_list(req, res, {"master/facturas"}, {facturas_version(db)},
                   [&] { return json_list(list_facturas(db), factura_json); });
  }, Work::kept);

  // When crear_factura returns nothing, the result is reported as a clash with the invoice number
  // sent.
  api.post("/master/facturas", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    NuevaFactura n = nueva_factura_de(db, json_body(req));
    std::optional<Factura> f;
    f = crear_factura(db, n);
    if (!f) conflict("Ya existe una factura con el número " + *n.numero_factura);
    json out = factura_json(*f);
    out["mensaje"] = "Factura " + f->numero_factura + " emitida";
    // An invoice whose concept has no recognisable period is still created. The message only warns
    // that it does not count as billed.
    if (periodo_ilegible(f->concepto))
      out["mensaje"] = out["mensaje"].get<std::string>() + ". No se reconoce el periodo de «" + f->concepto +
                       "»: no cuenta como facturado";
    send_json(res, out, 201);
  });

  // The body is parsed, then the invoice's existence is checked (404), then the new estado is
  // validated. The invoice is read back after the update so the reply shows what was stored.
  api.patch(R"(/master/facturas/(\d+)/estado)", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    json body = json_body(req);
    Factura f = existing(db, req);
    std::string estado = text_field(body, "estado", 20);
    if (!is_factura_estado(estado)) bad_request("Estado no válido: debe ser pendiente, pagada o anulada");
    if (!set_estado_factura(db, f.id, estado)) not_found("La factura no existe");
    json out = factura_json(*get_factura(db, f.id));
    out["mensaje"] = "Estado de la factura actualizado";
    send_json(res, out);
  });

  // A failed delete is answered as not found, the same as an unknown id.
  api.del(R"(/master/facturas/(\d+))", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    Factura f = existing(db, req);
    if (!delete_factura(db, f.id)) not_found("La factura no existe");
    send_message(res, "Factura eliminada");
  });

  // Lines are computed for today. Every line with se_muestra appears, but only those with lista
  // count toward the totals. VAT is added line by line, so the totals equal the sum of the shown
  // rows.
  api.get("/master/emisiones/previa", Roles::operador, [&db](auto&, auto& res, const Caller&) {
    std::string hoy = today_iso();
    json items = json::array();
    int64_t count = 0, base = 0, iva = 0;
    for (const auto& l : list_lineas_emision(db, hoy)) {
      if (!l.se_muestra()) continue;
      items.push_back(linea_json(l));
      if (!l.lista()) continue;
      ++count;
      base += base_de(l);
      iva += iva_en_centimos(base_de(l), kIvaEmisiones);
    }
    send_json(res, {{"items", std::move(items)},
                    {"totales",
                     {{"count_listos", count},
                      {"base_a_emitir", euros(base)},
                      {"iva_a_emitir", euros(iva)},
                      {"total_a_emitir", euros(base + iva)}}}});
  });

  // {} issues every ready line; {comunidad_id[, concepto, base_imponible]} one community's.
  api.post("/master/emisiones/generar", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    // An empty body is taken as {}, which issues every ready line.
    json body = req.body.empty() ? json::object() : json_body(req);
    std::vector<Emision> pedidas;
    if (body.contains("comunidad_id")) {
      Emision e;
      e.comunidad_id = comunidad_field(body);
      e.concepto = trimmed(opt_text_field(body, "concepto", kMaxConcepto));
      e.base_cents = importe_field(body, "base_imponible", "La base imponible debe ser un número mayor que 0");
      // A fee receipt of nothing is never issued, whatever the preview sent.
      if (e.base_cents && *e.base_cents == 0) bad_request("La base imponible debe ser un número mayor que 0");
      if (!comunidad_existe(db, e.comunidad_id)) not_found("La comunidad cliente no existe");
      pedidas.push_back(std::move(e));
    }
    ResultadoEmision r = emitir_recibos(db, pedidas);
    if (!pedidas.empty()) {
      // When nothing was issued, the community's line is read again to choose the reason, checked
      // in this order: free plan, then its sin_cuota reason when it is not en_cobro, otherwise a
      // receipt still waiting to be paid.
      if (r.emitidas.empty()) {
        auto l = list_lineas_emision(db, today_iso(), pedidas[0].comunidad_id);
        if (!l.empty() && l[0].gratuita()) conflict("La comunidad no tiene cuota que facturar (plan gratuito)");
        if (!l.empty() && !l[0].en_cobro() && l[0].sin_cuota != SinCuota::ninguna) conflict(motivo_sin_cuota(l[0]));
        conflict("La comunidad ya tiene un recibo pendiente de cobro");
      }
      // A single-community request issues at most one receipt, so only the first is reported.
      const Factura& f = r.emitidas[0];
      json out = {{"mensaje", "Recibo " + f.numero_factura + " emitido para " + f.comunidad_nombre},
                  {"emitidas", 1},
                  {"facturas", json::array({factura_json(f)})}};
      send_json(res, out, 201);
      return;
    }
    // The communities left out, each with why: the others are billed all the same.
    // The first ten are named: an alert is read, not scrolled.
    constexpr size_t kNombradas = 10;
    // With 13 omitted communities, the first 10 are named one by one, followed by "; ni el de "
    // and contar's phrase for the remaining 3.
    std::string omitidas;
    for (size_t k = 0; k < r.omitidas.size() && k < kNombradas; ++k) {
      const auto& o = r.omitidas[k];
      omitidas += (omitidas.empty() ? " No se ha emitido el de " : "; ni el de ") + o.nombre + " (" + o.motivo + ")";
    }
    if (r.omitidas.size() > kNombradas)
      omitidas += "; ni el de " + contar(static_cast<long long>(r.omitidas.size() - kNombradas), "comunidad más",
                                          "comunidades más");
    if (!omitidas.empty()) omitidas += ".";
    // When no receipt was issued at all, the request fails, but the reply still lists why each
    // community was left out.
    if (r.emitidas.empty()) conflict("No hay recibos listos para emitir." + omitidas);
    // The total in the message is the sum of each issued receipt's total_cents, VAT included.
    int64_t total = 0;
    json ids = json::array();
    for (const auto& f : r.emitidas) {
      total += f.total_cents;
      ids.push_back(f.id);
    }
    send_json(res,
              {{"mensaje", (r.emitidas.size() == 1 ? "Se ha emitido " : "Se han emitido ") +
                               contar(static_cast<long long>(r.emitidas.size()), "recibo", "recibos") +
                               " por un total de " + importe_texto(total) + "." + omitidas},
               {"emitidas", r.emitidas.size()},
               {"factura_ids", std::move(ids)}},
              201);
  });
}

// Registers these routes as the family "master_facturas".
const Family family{"master_facturas", register_master_facturas_routes};

}  // namespace

}  // namespace tavelo
