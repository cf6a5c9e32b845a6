// The stand-in for the hosted card checkout: a small page on the back end's own origin that
// shows what is being paid and offers "pay" and "cancel", then sends the browser back to the
// page with the return parameters a real checkout would add.
#pragma once

#include <string>

#include "db/pagos_store.hpp"

namespace tavelo {

// The checkout page for an open session. Every record text is escaped.
std::string checkout_html(const SesionPago& sesion);
// The page shown for an unknown, paid or abandoned session.
std::string checkout_closed_html(const std::string& mensaje);
// "1.234,56 €"
std::string euros_es(int64_t cents);
std::string html_escape(const std::string& text);
// Percent-encodes everything but unreserved characters, for query values.
std::string url_encode(const std::string& text);

}  // namespace tavelo
