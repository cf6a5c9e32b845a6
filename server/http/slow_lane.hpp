// A lane of worker threads that run requests, so the event loops never wait on a handler
// or the database: reads, writes, and those that take long by design (password hashing,
// large uploads) each have their own. The queue is bounded: past it a request is refused at once.
// A lane may serve its jobs by key (the account that sent them): a worker finds each new job's
// key, off the loops, and the lane serves the keys in turn, so one key's queue never stands ahead
// of another's, running only a few of one key's jobs at once and refusing past a key's share.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavelo {

class SlowLane {
 public:
  // `per_key_running`: how many jobs of one key run at once; `per_key_queue`: how many of one
  // key's jobs may wait. Jobs posted without a key share one and are served first come, first
  // served.
  SlowLane(size_t threads, size_t max_queue, size_t per_key_running = SIZE_MAX, size_t per_key_queue = SIZE_MAX);
  ~SlowLane();
  SlowLane(const SlowLane&) = delete;
  SlowLane& operator=(const SlowLane&) = delete;

  // False when the queue is full (the job is dropped).
  bool post(std::function<void()> job);
  // A job whose key `key_of` finds on a worker (it may read the database); `refuse` runs instead
  // of the job, on that worker, when the key's share of the queue is full.
  bool post(std::function<void()> job, std::function<std::string()> key_of, std::function<void()> refuse);

 private:
  struct Arrival {
    std::function<void()> job;
    std::function<std::string()> key_of;
    std::function<void()> refuse;
  };
  struct Key {
    std::deque<std::function<void()>> jobs;
    size_t running = 0;
    bool in_turn = false;  // in turns_
  };
  void work();
  // Files arrivals under their keys; returns the refusals to run (outside the lock).
  std::vector<std::function<void()>> sort_arrivals(std::unique_lock<std::mutex>& lock);
  // Puts the key at the back of the turns when it has a job it may start.
  void take_turn(const std::string& name, Key& key);

  size_t max_queue_, per_key_running_, per_key_queue_;
  size_t queued_ = 0;  // arrivals and filed jobs
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Arrival> arrivals_;  // jobs whose key is still to be found
  std::unordered_map<std::string, Key> keys_;
  std::deque<std::string> turns_;  // keys with a job to start, in the order they are served
  std::vector<std::thread> threads_;
  bool done_ = false;
};

}  // namespace tavelo
