/*
 * Throttles repeated attempts per key, with all state in one map under one mutex. count records an
 * attempt and, once the free allowance is used up, sets a blocked-until time that doubles with
 * each further attempt. wait_seconds reads that time, and both calls drop a key idle past
 * forget_after. clear forgets a key outright, and prune makes room when the map is full.
 */
#include "core/throttle.hpp"

#include <algorithm>

namespace tavelo {

int64_t Throttle::wait_seconds(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  auto now = Clock::now();
  // An entry idle longer than forget_after is dropped here, so a long-quiet key starts fresh
  // rather than still blocked.
  if (now - it->second.last > policy_.forget_after) {
    entries_.erase(it);
    return 0;
  }
  if (now >= it->second.until) return 0;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.until - now).count();
  // Rounds up to whole seconds, so a caller never hears 0 while still blocked: 1500 ms left gives
  // (1500 + 999) / 1000 = 2.
  return (left + 999) / 1000;
}

void Throttle::count(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = Clock::now();
  // Pruning runs only for a new key on a full map; an existing key is always counted in place.
  if (entries_.size() >= kMaxKeys && !entries_.count(key)) prune(now);
  Entry& e = entries_[key];
  // A stale entry restarts from zero attempts; a brand new one already has attempts 0 and needs no
  // reset.
  if (e.attempts > 0 && now - e.last > policy_.forget_after) e = Entry{};
  ++e.attempts;
  e.last = now;
  int over = e.attempts - policy_.free_attempts;
  if (over < 0) return;
  // With free_attempts 3 and first_wait 60 s, the third attempt gives over 0 and waits 60 s, and
  // the fourth waits 120 s. The shift stops at 20 so the product cannot overflow before max_wait
  // caps it.
  auto wait = policy_.first_wait * (int64_t{1} << std::min(over, 20));
  e.until = now + std::min<std::chrono::seconds>(wait, policy_.max_wait);
}

void Throttle::clear(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

void Throttle::prune(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Removes keys that are stale or not blocked right now; blocked keys stay whatever the map's
    // size.
    if (now - it->second.last > policy_.forget_after || now >= it->second.until) it = entries_.erase(it);
    else ++it;
  }
}

}  // namespace tavelo
