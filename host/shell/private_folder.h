#pragma once
// The web view's data and cache folders hold the sign-in: only their owner may enter them.

#include <optional>
#include <string>

namespace tavelo {

// Makes `path` a folder only its owner can enter (0700): creates it, its missing parents with
// the usual mode, and takes group and other rights away from one that exists. Gives what went
// wrong, or none.
std::optional<std::string> make_private_folder(const std::string& path);

}  // namespace tavelo
