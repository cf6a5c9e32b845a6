/*
 * Keeps one server-wide count of reserved bytes under a mutex: building a reservation waits on a
 * condition variable until its bytes fit, and destroying one subtracts them and wakes every
 * waiter. A thread-local slot holds a single reservation per request while a RequestMemory is
 * open, so reserve_for_request grows that one in place rather than adding a second.
 */
#include "http/memory_budget.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace tavelo {

namespace {

std::mutex budget_mutex;
std::condition_variable budget_freed;
size_t in_use = 0;

// The reservation of the request being answered on this thread, while one is.
struct RequestSlot {
  bool open = false;
  MemoryReservation held;
};
thread_local RequestSlot request_slot;

}  // namespace

// Clamped to the whole budget, a 300 MiB request becomes 192 MiB and waits until in_use is 0, so
// it runs alone instead of waiting forever.
MemoryReservation::MemoryReservation(size_t bytes) : bytes_(std::min(bytes, kWorkingMemoryBudget)) {
  std::unique_lock<std::mutex> lock(budget_mutex);
  budget_freed.wait(lock, [this] { return in_use + bytes_ <= kWorkingMemoryBudget; });
  in_use += bytes_;
}

MemoryReservation::~MemoryReservation() {
  if (bytes_ == 0) return;
  {
    std::lock_guard<std::mutex> lock(budget_mutex);
    in_use -= bytes_;
  }
  // Every waiter is woken because each waits for a different amount, and a single freed
  // reservation may let several fit.
  budget_freed.notify_all();
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    // The old bytes move into `gone` and are given back when the block ends, so the assignment
    // never leaks a reservation.
    MemoryReservation gone(std::move(*this));
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

MemoryReservation reserve_working_memory(size_t bytes) { return MemoryReservation(bytes); }

RequestMemory::RequestMemory() { request_slot.open = true; }

RequestMemory::~RequestMemory() {
  // The request's bytes go back only here, after its handler and its parsed body are gone.
  request_slot.held = MemoryReservation();
  request_slot.open = false;
}

MemoryReservation reserve_for_request(size_t bytes) {
  if (!request_slot.open) return MemoryReservation(bytes);
  // Already holding 10 MiB, a request for 4 MiB gets an empty reservation and nothing new is
  // counted.
  if (request_slot.held.bytes() >= std::min(bytes, kWorkingMemoryBudget)) return {};
  // Given back before waiting for the larger amount: a request never waits on what it holds.
  request_slot.held = MemoryReservation();
  request_slot.held = MemoryReservation(bytes);
  return {};
}

size_t working_memory_in_use() {
  std::lock_guard<std::mutex> lock(budget_mutex);
  return in_use;
}

}  // namespace tavelo
