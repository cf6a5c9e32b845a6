// Field readers the resource families share beyond those of http/reply.hpp.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "http/reply.hpp"

namespace tavelo {

// Limits of the texts residents type into the feature dialogs.
inline constexpr size_t kMaxTituloRegistro = 200;
inline constexpr size_t kMaxTextoRegistro = 5000;

// A multipart text field that must hold more than blanks. It is kept exactly as typed
// (line breaks and all); a blank or missing field is a 400 with `mensaje`.
std::string required_multipart_text(const httplib::Request& req, const char* name, size_t max_chars,
                                    const char* mensaje);

// A new password, the one rule of every call that sets one: at least six characters and not
// blanks alone (sign-in takes a blank password for a missing one). Kept exactly as typed,
// since sign-in compares it untrimmed; a refusal is a 400 with `mensaje`.
std::string new_password_field(const json& body, const char* key);

}  // namespace tavelo
