#include "http/slow_lane.hpp"

namespace tavelo {

SlowLane::SlowLane(size_t threads, size_t max_queue, size_t per_key_running, size_t per_key_queue)
    : max_queue_(max_queue), per_key_running_(per_key_running), per_key_queue_(per_key_queue) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

SlowLane::~SlowLane() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void SlowLane::take_turn(const std::string& name, Key& key) {
  if (key.in_turn || key.jobs.empty() || key.running >= per_key_running_) return;
  key.in_turn = true;
  turns_.push_back(name);
}

bool SlowLane::post(std::function<void()> job, const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ >= max_queue_) return false;
    Key& k = keys_[key];
    if (k.jobs.size() >= per_key_queue_) {
      if (k.jobs.empty() && k.running == 0) keys_.erase(key);
      return false;
    }
    k.jobs.push_back(std::move(job));
    ++queued_;
    take_turn(key, k);
  }
  ready_.notify_one();
  return true;
}

void SlowLane::work() {
  for (;;) {
    std::function<void()> job;
    std::string name;
    bool more = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return done_ || !turns_.empty(); });
      if (turns_.empty()) return;
      name = std::move(turns_.front());
      turns_.pop_front();
      Key& key = keys_.at(name);
      key.in_turn = false;
      job = std::move(key.jobs.front());
      key.jobs.pop_front();
      --queued_;
      ++key.running;
      // Its next job waits behind every other key's.
      take_turn(name, key);
      more = !turns_.empty();
    }
    if (more) ready_.notify_one();
    job();
    job = nullptr;  // what it holds goes before the next is taken
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Key& key = keys_.at(name);
      --key.running;
      const bool waiting = key.in_turn;
      take_turn(name, key);
      more = key.in_turn && !waiting;
      if (key.jobs.empty() && key.running == 0) keys_.erase(name);
    }
    if (more) ready_.notify_one();
  }
}

}  // namespace tavelo
