// Field readers the resource families share beyond those of http/reply.hpp.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace tavelo {

// Limits of the texts residents type into the feature dialogs.
inline constexpr size_t kMaxTituloRegistro = 200;
inline constexpr size_t kMaxTextoRegistro = 5000;

// A multipart text field that must hold more than blanks. It is kept exactly as typed
// (line breaks and all); a blank or missing field is a 400 with `mensaje`.
std::string required_multipart_text(const httplib::Request& req, const char* name, size_t max_chars,
                                    const char* mensaje);

}  // namespace tavelo
