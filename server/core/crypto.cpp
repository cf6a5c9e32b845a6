#include "core/crypto.hpp"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace tavelo {

namespace {

// About 60-80 ms per hash on a current desktop core (see bench/server).
constexpr unsigned long long kOpsLimit = 3;
constexpr size_t kMemLimit = 32u * 1024u * 1024u;

// Each hash takes kMemLimit of memory: bound how many run at once.
std::counting_semaphore<4> hashing_slots{4};

struct SlotGuard {
  SlotGuard() { hashing_slots.acquire(); }
  ~SlotGuard() { hashing_slots.release(); }
};

std::string to_hex(const unsigned char* bytes, size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

}  // namespace

void init_crypto() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium no se pudo iniciar");
}

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return to_hex(bytes, sizeof bytes);
}

std::string token_hash(std::string_view token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return to_hex(digest, sizeof digest);
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  SlotGuard slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("sin memoria para calcular la contraseña");
  return out;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
  std::string h(stored_hash);
  SlotGuard slot;
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

void burn_password_check(std::string_view password) {
  static const std::string dummy = hash_password("tavelo-dummy-password");
  verify_password(dummy, password);
}

}  // namespace tavelo
