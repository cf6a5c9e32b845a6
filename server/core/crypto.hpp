// Tokens and passwords: random tokens are handed out once and stored only as
// SHA-256 hashes; passwords are stored as Argon2id hashes.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// Initializes libsodium; call once at start-up.
void init_crypto();

// 256 random bits as 64 lower-case hex characters.
std::string random_token();

// Lower-case hex SHA-256 of the text: what the database keeps instead of a token.
std::string token_hash(std::string_view token);

// Constant-time equality of two texts of equal length (false on different lengths).
bool equal_constant_time(std::string_view a, std::string_view b);

// Both throw std::bad_alloc when the hash's memory cannot be had (answered 503).
std::string hash_password(std::string_view password);
bool verify_password(std::string_view stored_hash, std::string_view password);
// Spends the same time as a real check, so an unknown address is not told apart by timing.
void burn_password_check(std::string_view password);

}  // namespace tavelo
