// The signed-in user's own record: contact data, avatar, password and the
// sessions a password change ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.hpp"

namespace tavelo {

struct ContactoPerfil {
  std::optional<std::string> nombre_contacto;
  std::string email;
  std::optional<std::string> telefono;
};

void update_contact(Db& db, int64_t usuario_id, const ContactoPerfil& contacto);

// Stores the avatar's path; returns the path it replaces, if any.
std::optional<std::string> replace_avatar(Db& db, int64_t usuario_id, const std::string& path);

// Ends every session of the user except the one whose token is given.
void end_other_sessions(Db& db, int64_t usuario_id, const std::string& keep_token);

}  // namespace tavelo
