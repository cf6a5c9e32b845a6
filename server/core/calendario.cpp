/*
 * Converts between yyyy-mm-dd dates and day counts from 1970-01-01, derives weekdays, reads and
 * writes HH:MM times, and supplies the server's local date and minute. The two conversions are
 * inverse arithmetic over 400-year eras of 146097 days, so date arithmetic elsewhere works on
 * plain integers. now_local consults reloj_fijo first, which parses TAVELO_RELOJ_FIJO a single
 * time per process, and otherwise formats the current instant with localtime_r.
 */
#include "core/calendario.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/text.hpp"

namespace tavelo {

namespace {

// Howard Hinnant's civil-calendar conversions (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, putting any leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Floor division, so years before 0 fall into the era below rather than toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked through for 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe 135080; 4*146097+135080 is
  // 719468, so the result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

std::optional<int64_t> days_of_iso(std::string_view fecha) {
  if (!is_iso_date(fecha)) return std::nullopt;
  int64_t y = std::stoi(std::string(fecha.substr(0, 4)));
  return days_from_civil(y, static_cast<unsigned>(two_digits(fecha, 5)), static_cast<unsigned>(two_digits(fecha, 8)));
}

std::string iso_of_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Moves January and February back into their civil year, undoing the March-based count.
  y += m <= 2;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

int weekday_of_days(int64_t days) {
  // 1970-01-01 was a Thursday (4).
  int64_t w = (days + 4) % 7;
  // C++ % keeps the dividend's sign, so days before 1970 give negative w. Example: -5 (1969-12-27)
  // gives -1, mapped to 6, Saturday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

namespace {

// The local date and minute of an instant, in the machine's time zone.
MomentoLocal local_de(std::time_t t) {
  std::tm tm{};
  // localtime_r writes into the caller's tm rather than a shared static buffer.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return {buf, tm.tm_hour * 60 + tm.tm_min};
}

}  // namespace

std::optional<MomentoLocal> reloj_fijo() {
  // Read once: a clock that changed its mind halfway through a run would be no clock at all.
  static const std::optional<MomentoLocal> fijo = []() -> std::optional<MomentoLocal> {
    const char* v = std::getenv("TAVELO_RELOJ_FIJO");
    if (!v) return std::nullopt;
    std::string_view s(v);
    // Only two lengths are accepted, 16 for a local time and 17 ending in Z for a UTC instant,
    // which also makes the index reads below in range.
    const bool instante = s.size() == 17 && s[16] == 'Z';
    if (!instante && s.size() != 16) return std::nullopt;
    if (s[10] != 'T' || !is_iso_date(s.substr(0, 10))) return std::nullopt;
    auto minutos = minutes_of_time(s.substr(11, 5));
    if (!minutos) return std::nullopt;
    // The UTC instant becomes epoch seconds and is read in the machine's zone, which can change
    // the date. Example: 2027-01-01T23:30Z under UTC+1 yields 2027-01-02 and 30 minutes.
    if (instante) return local_de(static_cast<std::time_t>(*days_of_iso(s.substr(0, 10)) * 86400 + *minutos * 60));
    return MomentoLocal{std::string(s.substr(0, 10)), *minutos};
  }();
  return fijo;
}

MomentoLocal now_local() {
  if (auto fijo = reloj_fijo()) return *fijo;
  return local_de(std::time(nullptr));
}

std::optional<int> minutes_of_time(std::string_view h) {
  if (h.size() != 5 && h.size() != 8) return std::nullopt;
  if (!is_digit(h[0]) || !is_digit(h[1]) || h[2] != ':' || !is_digit(h[3]) || !is_digit(h[4])) return std::nullopt;
  // Seconds must be well formed and at most 59 but are then dropped. Example: "09:30:15" gives
  // 570.
  if (h.size() == 8 && (h[5] != ':' || !is_digit(h[6]) || !is_digit(h[7]) || two_digits(h, 6) > 59))
    return std::nullopt;
  int hours = two_digits(h, 0), minutes = two_digits(h, 3);
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

std::string time_of_minutes(int minutes) {
  char buf[16];
  // Performs no range check; 570 prints "09:30".
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return buf;
}

}  // namespace tavelo
