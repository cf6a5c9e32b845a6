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

// The span of one request on this thread (the bridge opens one around each): what the request
// reserves with reserve_for_request is given back when it ends, once its handler has returned.
class RequestMemory {
 public:
  RequestMemory();
  ~RequestMemory();
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;
};

// Reserves `bytes` for the request being answered on this thread until it is answered: a parsed
// body lives as long as the handler that reads it, and its teardown costs memory too. A request
// holds one such reservation, the largest it asked for, so a handler that parses twice never waits
// on itself. Outside a request the reservation is returned, held by the caller.
[[nodiscard]] MemoryReservation reserve_for_request(size_t bytes);

// Bytes held by reservations now (for tests and probes).
size_t working_memory_in_use();

}  // namespace tavelo
