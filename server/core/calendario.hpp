// Calendar dates as whole days, for the booking rules: weekdays, weeks from
// Monday to Sunday, calendar months, and today on the server's own clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

// Days since 1970-01-01 of a yyyy-mm-dd date; nullopt when it is not a real date.
std::optional<int64_t> days_of_iso(std::string_view fecha);
std::string iso_of_days(int64_t days);
// 0 = Sunday ... 6 = Saturday.
int weekday_of_days(int64_t days);
// The date and minute of the day on the server's local clock (the time zone the machine is set
// to): a resident books, and the operator bills, by the calendar and the clock of the place, not
// by UTC (today_iso is its date). TAVELO_RELOJ_FIJO stops this clock, for tests: at a local time
// (yyyy-mm-ddTHH:MM), or at an instant (yyyy-mm-ddTHH:MMZ, in UTC), read in the machine's zone.
struct MomentoLocal {
  std::string fecha;  // yyyy-mm-dd
  int minutos = 0;    // since midnight
};
MomentoLocal now_local();
// That stopped moment, when TAVELO_RELOJ_FIJO sets one.
std::optional<MomentoLocal> reloj_fijo();

// "HH:MM" (or "HH:MM:SS", whose seconds are ignored) as minutes since midnight;
// nullopt for anything else, such as "", "25:00" or "9:00".
std::optional<int> minutes_of_time(std::string_view hora);
std::string time_of_minutes(int minutes);

}  // namespace tavelo
