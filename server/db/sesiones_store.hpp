// Sessions and password-recovery tokens (tables `sesiones` and `recuperaciones`, owned here).
// Only SHA-256 hashes of the tokens are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"

namespace tavelo {

// Issues a session token bound to a user and a community; returns the token.
std::string create_session(Db& db, int64_t usuario_id, int64_t comunidad_id);

// What a live session grants: its user, in the community it is bound to.
struct Sesion {
  int64_t usuario_id = 0;
  int64_t comunidad_id = 0;
};
// The session of this token; none when it is unknown or expired.
std::optional<Sesion> find_session(Db& db, const std::string& token);

// Issues a token of the same sign-in bound to another community (the operator's switch); none
// when the token is no longer valid. The earlier tokens stay valid, so a switch whose reply is
// lost leaves the page a working one.
std::optional<std::string> switch_session(Db& db, const std::string& token, int64_t comunidad_id);

// Ends the session of this token together with every token switched from the same sign-in (and
// forgets the device's push token); false when there was none.
bool end_session(Db& db, const std::string& token);
// Ends every session of the user except the one whose token is given (a password change).
void end_other_sessions(Db& db, int64_t usuario_id, const std::string& keep_token);
// Ends every session of the user and voids his unused recovery links (a password reset,
// revocation, a renewed registration code).
void end_all_sessions(Db& db, int64_t usuario_id);

// Issues a single-use recovery token valid for one hour, voiding the user's earlier
// ones; returns the token.
std::string create_password_reset(Db& db, int64_t usuario_id);
// Claims the token and returns its user when it is known, unused and unexpired; the
// user's other recovery tokens are voided with it.
std::optional<int64_t> consume_password_reset(Db& db, const std::string& token);

}  // namespace tavelo
