// Threads for the requests that take long by design (password hashing, large
// uploads), so the loops that run everything else never wait on them. Jobs carry a key (the
// account that sent them): the lane serves the keys in turn, so one key's queue never stands
// ahead of another's, and may run only a few of one key's jobs at once. The queue is bounded,
// in all and for each key: past it such a request is refused at once.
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
  // key's jobs may wait. With one key for every job (and no limits) the lane is first come,
  // first served.
  SlowLane(size_t threads, size_t max_queue, size_t per_key_running = SIZE_MAX, size_t per_key_queue = SIZE_MAX);
  ~SlowLane();
  SlowLane(const SlowLane&) = delete;
  SlowLane& operator=(const SlowLane&) = delete;

  // False when the queue, or the key's share of it, is full (the job is dropped).
  bool post(std::function<void()> job, const std::string& key = {});

 private:
  struct Key {
    std::deque<std::function<void()>> jobs;
    size_t running = 0;
    bool in_turn = false;  // in turns_
  };
  void work();
  // Puts the key at the back of the turns when it has a job it may start.
  void take_turn(const std::string& name, Key& key);

  size_t max_queue_, per_key_running_, per_key_queue_;
  size_t queued_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::unordered_map<std::string, Key> keys_;
  std::deque<std::string> turns_;  // keys with a job to start, in the order they are served
  std::vector<std::thread> threads_;
  bool done_ = false;
};

}  // namespace tavelo
