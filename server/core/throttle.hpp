// Brakes on repeated attempts (wrong passwords, recovery e-mails), kept in memory
// per key: after `free_attempts` within `forget_after`, each further attempt must
// wait, twice as long each time, up to `max_wait`.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavelo {

class Throttle {
 public:
  struct Policy {
    int free_attempts;
    std::chrono::seconds first_wait;
    std::chrono::seconds max_wait;
    std::chrono::seconds forget_after;
  };

  explicit Throttle(Policy policy) : policy_(policy) {}

  // Seconds left before the key may try again (0: now).
  int64_t wait_seconds(const std::string& key);
  // Counts an attempt against the key (a failure, or a message sent).
  void count(const std::string& key);
  // Forgets the key (a correct password).
  void clear(const std::string& key);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int attempts = 0;
    Clock::time_point last;
    Clock::time_point until;
  };
  // Bounds the memory an attacker spraying keys can take; past it stale keys go first.
  static constexpr size_t kMaxKeys = 200000;

  void prune(Clock::time_point now);

  Policy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tavelo
