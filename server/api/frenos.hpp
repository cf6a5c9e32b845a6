// Brakes on password guessing, one set for every call that checks a password (the
// sign-in and the change of one's own password), so a guesser gains nothing by
// switching calls.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

namespace tavelo {

// Who is guessing: the account (its e-mail in lower case, as the sign-in keys it) and
// the client's address.
struct PasswordKeys {
  std::string account;
  std::string address;
};

// A 429 with Retry-After and a Spanish `mensaje` naming the wait.
[[noreturn]] void too_many(httplib::Response& res, int64_t wait_seconds);

// Refuses with 429 while either key must still wait.
void check_password_brakes(httplib::Response& res, const PasswordKeys& keys);
// A wrong password counts against both keys; a right one forgets the account's count only:
// the address's falls with time alone.
void count_wrong_password(const PasswordKeys& keys);
void clear_password_brakes(const PasswordKeys& keys);

}  // namespace tavelo
