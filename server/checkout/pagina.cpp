/*
 * Renders the card-checkout pages as whole HTML strings, with the escaping, percent-encoding and
 * money formatting they rely on. Both page builders start from kHead, which opens the document,
 * its inline styles and the main element, and each closes main, body and html itself, so kHead
 * must stay an open fragment. Record text reaches the markup only through html_escape, and amounts
 * only through euros_es.
 */
#include "checkout/pagina.hpp"

#include <cctype>
#include <cstdio>

namespace tavelo {

namespace {

constexpr const char* kHead = R"(<!doctype html>
<html lang="es"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pago con tarjeta</title>
<style>
body{font-family:system-ui,sans-serif;background:#f1f5f9;margin:0;display:flex;min-height:100vh;align-items:center;justify-content:center;color:#0f172a}
main{background:#fff;border-radius:16px;box-shadow:0 10px 30px rgba(15,23,42,.12);padding:32px;max-width:420px;width:100%}
h1{font-size:20px;margin:0 0 4px}p{color:#475569;margin:4px 0}.importe{font-size:32px;font-weight:700;margin:20px 0}
.aviso{font-size:12px;color:#64748b;margin-top:16px}form{display:inline}
button{border:0;border-radius:10px;padding:12px 18px;font-size:15px;font-weight:600;cursor:pointer;margin-right:8px}
.pagar{background:#4f46e5;color:#fff}.cancelar{background:#e2e8f0;color:#0f172a}
</style></head><body><main>
)";

}  // namespace

// Replaces the five characters HTML gives meaning to; escaping both quote kinds lets the result
// sit inside an attribute quoted either way. Example: a<b&"c" becomes a&lt;b&amp;&quot;c&quot;.
// The reserve covers only text with nothing to escape, and escapes grow past it.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Reading bytes as unsigned char keeps isalnum's argument non-negative and makes the two shifts
  // yield one hex digit each for bytes from 0x80 up. Example: a space becomes %20 and a slash %2F.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string euros_es(int64_t cents) {
  bool negative = cents < 0;
  uint64_t abs = negative ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents);
  std::string units = std::to_string(abs / 100);
  std::string grouped;
  for (size_t i = 0; i < units.size(); ++i) {
    // A dot goes before each digit that has a multiple of three digits left, never before the
    // first. Example: 123456 cents gives units "1234", a dot at i=1 with three left, so "1.234,56
    // €".
    if (i && (units.size() - i) % 3 == 0) grouped += '.';
    grouped += units[i];
  }
  char dec[4];
  // Four bytes hold two digits and the terminator; %02u keeps the leading zero, so 5 cents prints
  // "05".
  std::snprintf(dec, sizeof dec, "%02u", static_cast<unsigned>(abs % 100));
  return (negative ? "-" : "") + grouped + "," + dec + " €";
}

std::string checkout_html(const SesionPago& s) {
  std::string base = "/api/checkout/" + s.id;  // the id is hex: nothing to escape
  return std::string(kHead) + "<h1>Pago con tarjeta</h1>\n<p>Recibo <strong>" + html_escape(s.numero_factura) +
         "</strong></p>\n<p>" + html_escape(s.concepto) + "</p>\n<div class=\"importe\">" + euros_es(s.importe_cents) +
         "</div>\n<form method=\"post\" action=\"" + base + "/pagar\"><button class=\"pagar\" id=\"checkout-pagar\">Pagar " +
         euros_es(s.importe_cents) + "</button></form><form method=\"post\" action=\"" + base +
         "/cancelar\"><button class=\"cancelar\" id=\"checkout-cancelar\">Cancelar</button></form>\n"
         "<p class=\"aviso\">Pasarela de pago local de pruebas: no se introduce ni se cobra ninguna tarjeta.</p>\n"
         "</main></body></html>\n";
}

std::string checkout_closed_html(const std::string& mensaje) {
  // Uses the same head as the open page, so both look alike; the message is escaped like record
  // text.
  return std::string(kHead) + "<h1>Pago con tarjeta</h1>\n<p>" + html_escape(mensaje) + "</p>\n</main></body></html>\n";
}

}  // namespace tavelo
