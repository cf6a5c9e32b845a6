/*
 * Helpers for UTC timestamps, ASCII and Latin case folding, UTF-8 counting and checking, and the
 * e-mail and date format checks. Timestamps go through gmtime_r and strftime, and the case folding
 * decodes only two-byte UTF-8 sequences.
 */
#include "core/text.hpp"

#include "core/calendario.hpp"

#include <chrono>
#include <ctime>
#include <regex>

namespace tavelo {

namespace {
std::string format_utc(std::time_t t, const char* fmt) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  // 32 bytes hold "2024-03-05T10:20:30Z": 20 characters and the terminating NUL.
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}
}  // namespace

std::string iso_in(long long seconds) {
  return format_utc(std::time(nullptr) + seconds, "%Y-%m-%dT%H:%M:%SZ");
}
std::string now_iso() { return iso_in(0); }
std::string today_iso() { return now_local().fecha; }

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = to_lower_ascii(c);
  return out;
}

namespace {
// The lower case of a letter of U+0080..U+07FF that has one within Latin-1 or Latin Extended-A.
char32_t lower_latin(char32_t c) {
  // Latin-1 capitals À..Þ sit 0x20 below their lower case, except 0xD7 (×). For example, Á 0xC1
  // becomes á 0xE1.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  bool even = c % 2 == 0;
  // In Latin Extended-A, capitals alternate with their lower case: even codes are capitals in
  // 0x100..0x137 and 0x14A..0x177, odd codes in 0x139..0x148 and 0x179..0x17E. For example, Ł
  // U+0141 (odd) becomes U+0142.
  if ((c >= 0x100 && c <= 0x137 && even) || (c >= 0x139 && c <= 0x148 && !even) ||
      (c >= 0x14A && c <= 0x177 && even) || (c >= 0x179 && c <= 0x17E && !even))
    return c + 1;
  return c;
}
}  // namespace

std::string to_lower_latin(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += to_lower_ascii(static_cast<char>(c));
      continue;
    }
    // Every letter folded here is a two-byte sequence, and so is its lower case.
    unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    // ASCII, three- and four-byte sequences and stray bytes are copied byte by byte, unchanged.
    if ((c & 0xE0) != 0xC0 || (next & 0xC0) != 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // For example, Ñ is C3 91: (0x03<<6)|0x11 = 0xD1, which folds to 0xF1 and is written back as
    // C3 B1.
    char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) | (next & 0x3F);
    ++i;
    if (cp == 0x130) {  // İ: i with a combining dot above, as toLowerCase gives it
      out += "i\xCC\x87";
      continue;
    }
    cp = lower_latin(cp);
    // Every result stays below 0x800, so two bytes always suffice.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  // An empty or all-whitespace input gives an empty string.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

size_t utf16_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // four-byte sequence: a surrogate pair
  }
  return n;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits tell how many continuation bytes follow: 110 means one, 1110 two,
    // 11110 three. A continuation byte or 11111xxx in lead position gives 4 and fails.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    if (extra == 4) return false;
    for (size_t k = 1; k <= extra; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

bool is_well_formed_email(std::string_view email) {
  static const std::regex re(
      R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)"
      R"((\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)");
  // The 254-byte limit is tested first, so an over-long input never reaches the regex.
  return email.size() <= 254 && std::regex_match(email.begin(), email.end(), re);
}

bool is_iso_date(std::string_view s) {
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(s.begin(), s.end(), m, re)) return false;
  // The regex has matched only digits here, so stoi cannot throw.
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  if (mo < 1 || mo > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This is the Gregorian rule: 2000 is a leap year, 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

std::string contar(long long n, std::string_view singular, std::string_view plural) {
  // Only exactly 1 takes the singular; 0 and negative counts take the plural.
  return std::to_string(n) + ' ' + std::string(n == 1 ? singular : plural);
}

}  // namespace tavelo
