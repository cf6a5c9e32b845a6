// Small text and time helpers shared by the stores and the routes.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// Current UTC time as ISO 8601 ("2024-03-05T10:20:30Z").
std::string now_iso();
// UTC time `seconds` from now, same format (negative for the past).
std::string iso_in(long long seconds);
// Today's date on the machine's local clock as yyyy-mm-dd (that of TAVELO_RELOJ_FIJO when a test
// stops the clock): the operator's day, for bookings and billing alike.
std::string today_iso();

// Lower case of A-Z only (protocol words, hex digits, e-mail domains, CSV headers); every other
// byte is kept, so UTF-8 text passes through unchanged.
constexpr char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_lower_ascii(std::string_view s);
// Lower case of the Latin letters (ASCII, Latin-1 and Latin Extended-A: Á, Ñ, Ç, Ÿ, Ł...) as
// the page's toLowerCase gives them; every other character is kept. For names that must not
// repeat in another letter case.
std::string to_lower_latin(std::string_view s);
std::string trim(std::string_view s);
// Number of characters (UTF-8 code points), not bytes.
size_t utf8_length(std::string_view s);
// Length as a browser counts it (UTF-16 code units): a character outside the
// basic plane, such as most emoji, counts twice. Use it where a field's limit is
// also enforced by the page.
size_t utf16_length(std::string_view s);
bool is_valid_utf8(std::string_view s);
// An address as the page's e-mail fields take it (the browser's rule for a valid e-mail address:
// ASCII only, domain labels of letters, digits and inner hyphens), with a dotted domain.
bool is_well_formed_email(std::string_view email);
// yyyy-mm-dd with a real calendar date.
bool is_iso_date(std::string_view s);
// A count with its noun, singular for exactly one: "1 recibo", "3 recibos", "0 recibos".
std::string contar(long long n, std::string_view singular, std::string_view plural);

}  // namespace tavelo
