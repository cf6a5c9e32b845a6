// Memory that decoding an image or parsing a large body takes beyond the request itself is
// bounded over the whole server, whatever the core count: each such job reserves what it will
// take before it starts and waits while others hold the budget, so a burst of hostile uploads
// costs time in a queue, not the process.
#pragma once

#include <cstddef>

namespace tavelo {

// Bodies up to this are run by the event loops themselves, which must never wait: only larger
// ones (run on the worker pool) reserve memory.
inline constexpr size_t kLargeBody = 256 * 1024;

// Held while the job runs; gives its bytes back when destroyed.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  explicit MemoryReservation(size_t bytes);
  ~MemoryReservation();
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

// The whole budget: a job that needs more waits until it can run alone, and gets this much.
inline constexpr size_t kWorkingMemoryBudget = 192u * 1024u * 1024u;

// Waits until `bytes` (at most the whole budget) are free, and holds them.
MemoryReservation reserve_working_memory(size_t bytes);

// Bytes held by reservations now (for tests and probes).
size_t working_memory_in_use();

}  // namespace tavelo
