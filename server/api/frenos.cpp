#include "api/frenos.hpp"

#include <algorithm>
#include <chrono>

#include "core/text.hpp"
#include "core/throttle.hpp"
#include "http/reply.hpp"

namespace tavelo {

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// A growing wait after 5 wrong passwords for one account, short enough (30 s at
// most) that a stranger cannot keep its owner out for long; one address trying many
// accounts waits up to 15 minutes.
Throttle per_account({5, seconds(1), seconds(30), minutes(15)});
Throttle per_address({20, seconds(1), minutes(15), minutes(15)});

}  // namespace

void too_many(httplib::Response& res, int64_t wait) {
  res.set_header("Retry-After", std::to_string(wait));
  throw ApiError(429, "Demasiados intentos. Espera " + contar(wait, "segundo", "segundos") +
                          " antes de volver a intentarlo.");
}

void check_password_brakes(httplib::Response& res, const PasswordKeys& keys) {
  if (int64_t wait = std::max(per_account.wait_seconds(keys.account), per_address.wait_seconds(keys.address)))
    too_many(res, wait);
}

void count_wrong_password(const PasswordKeys& keys) {
  per_account.count(keys.account);
  per_address.count(keys.address);
}

void clear_password_brakes(const PasswordKeys& keys) {
  // Not the address's: a guesser would lift it himself with a right password of his own.
  per_account.clear(keys.account);
}

}  // namespace tavelo
