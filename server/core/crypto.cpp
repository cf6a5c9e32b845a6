#include "core/crypto.hpp"

#include <sodium.h>

#include <cstdio>
#include <new>
#include <optional>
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
    throw std::bad_alloc();  // the only way hashing fails: its memory could not be had
  return out;
}

namespace {
// The parts of "$argon2id$v=19$m=<KiB>,t=<ops>,p=1$<salt>$<hash>" (unpadded base64).
struct StoredHash {
  unsigned long long ops = 0;
  size_t mem_kib = 0;
  unsigned char salt[crypto_pwhash_SALTBYTES];
  unsigned char hash[64];
  size_t hash_len = 0;
};

bool decode(std::string_view b64, unsigned char* out, size_t max, size_t& len) {
  return sodium_base642bin(out, max, b64.data(), b64.size(), nullptr, &len, nullptr,
                           sodium_base64_VARIANT_ORIGINAL_NO_PADDING) == 0;
}

std::optional<StoredHash> parse_stored(std::string_view s) {
  const std::string_view prefix = "$argon2id$v=19$";
  if (s.substr(0, prefix.size()) != prefix) return std::nullopt;
  s.remove_prefix(prefix.size());
  StoredHash h;
  unsigned p = 0;
  int used = 0;
  std::string params(s.substr(0, s.find('$')));
  if (std::sscanf(params.c_str(), "m=%zu,t=%llu,p=%u%n", &h.mem_kib, &h.ops, &p, &used) != 3 ||
      used != static_cast<int>(params.size()) || p != 1)
    return std::nullopt;
  s.remove_prefix(params.size());
  if (s.empty()) return std::nullopt;
  s.remove_prefix(1);
  size_t dollar = s.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  size_t salt_len = 0;
  if (!decode(s.substr(0, dollar), h.salt, sizeof h.salt, salt_len) || salt_len != sizeof h.salt) return std::nullopt;
  if (!decode(s.substr(dollar + 1), h.hash, sizeof h.hash, h.hash_len) || h.hash_len < 16) return std::nullopt;
  return h;
}
}  // namespace

bool verify_password(std::string_view stored_hash, std::string_view password) {
  // The hash is recomputed here rather than by crypto_pwhash_str_verify, whose one
  // failure value cannot tell a wrong password from memory that could not be had.
  auto h = parse_stored(stored_hash);
  if (!h || h->mem_kib > (size_t{1} << 22) || h->ops > 64) return false;  // not a hash we made
  unsigned char out[64];
  SlotGuard slot;
  if (crypto_pwhash(out, h->hash_len, password.data(), password.size(), h->salt, h->ops, h->mem_kib * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::bad_alloc();
  return sodium_memcmp(out, h->hash, h->hash_len) == 0;
}

void burn_password_check(std::string_view password) {
  static const std::string dummy = hash_password("tavelo-dummy-password");
  verify_password(dummy, password);
}

}  // namespace tavelo
