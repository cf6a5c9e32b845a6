// A lane of worker threads that run requests, so the event loops never wait on a handler
// or the database: reads, writes, and those that take long by design (password hashing,
// large uploads) each have their own. The queue is bounded: past it a request is refused at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelo {

class SlowLane {
 public:
  SlowLane(size_t threads, size_t max_queue);
  ~SlowLane();
  SlowLane(const SlowLane&) = delete;
  SlowLane& operator=(const SlowLane&) = delete;

  // False when the queue is full (the job is dropped).
  bool post(std::function<void()> job);

 private:
  void work();
  size_t max_queue_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};

}  // namespace tavelo
