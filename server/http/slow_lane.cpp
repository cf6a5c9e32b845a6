/*
 * Runs posted jobs on a fixed set of worker threads, with one mutex guarding the queue count, the
 * per-key records and the round-robin list of keys. A keyless post files its job straight under
 * one shared key. A keyed post waits in arrivals until a worker computes its key with the lock
 * released, then files it or collects its refusal. Each worker takes the key at the front of
 * turns, runs one job outside the lock, then puts the key back if another of its jobs may start.
 */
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
  // A key sits in turns_ at most once (in_turn), and only while it has a waiting job and fewer
  // than per_key_running_ running, so a popped key always has a job it may start.
  if (key.in_turn || key.jobs.empty() || key.running >= per_key_running_) return;
  key.in_turn = true;
  turns_.push_back(name);
}

bool SlowLane::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // queued_ counts unfiled arrivals as well as filed jobs, so max_queue_ bounds both.
    if (queued_ >= max_queue_) return false;
    Key& k = keys_[std::string()];
    k.jobs.push_back(std::move(job));
    ++queued_;
    take_turn(std::string(), k);
  }
  ready_.notify_one();
  return true;
}

bool SlowLane::post(std::function<void()> job, std::function<std::string()> key_of, std::function<void()> refuse) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ >= max_queue_) return false;
    arrivals_.push_back({std::move(job), std::move(key_of), std::move(refuse)});
    ++queued_;
  }
  ready_.notify_one();
  return true;
}

std::vector<std::function<void()>> SlowLane::sort_arrivals(std::unique_lock<std::mutex>& lock) {
  std::vector<std::function<void()>> refusals;
  // Posts made while the lock is released add new arrivals, so the loop repeats until none remain.
  while (!arrivals_.empty()) {
    std::deque<Arrival> batch;
    batch.swap(arrivals_);
    // key_of may read the database: other posts and workers go on meanwhile.
    lock.unlock();
    std::vector<std::string> names;
    for (auto& a : batch) names.push_back(a.key_of());
    lock.lock();
    for (size_t i = 0; i < batch.size(); ++i) {
      Key& key = keys_[names[i]];
      // The job is dropped: queued_ falls, and a key that operator[] just created for it is erased
      // again if idle.
      if (key.jobs.size() >= per_key_queue_) {
        --queued_;
        refusals.push_back(std::move(batch[i].refuse));
        if (key.jobs.empty() && key.running == 0) keys_.erase(names[i]);
        continue;
      }
      key.jobs.push_back(std::move(batch[i].job));
      take_turn(names[i], key);
    }
  }
  return refusals;
}

void SlowLane::work() {
  for (;;) {
    std::function<void()> job;
    std::string name;
    std::vector<std::function<void()>> refusals;
    bool more = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return done_ || !turns_.empty() || !arrivals_.empty(); });
      // Runs on every wake, so arrivals are filed even when no turn is ready yet.
      refusals = sort_arrivals(lock);
      if (!turns_.empty()) {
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
      } else if (done_ && refusals.empty()) {
        return;
      }
    }
    if (more) ready_.notify_one();
    for (auto& refuse : refusals) refuse();
    if (!job) continue;
    job();
    job = nullptr;  // what it holds goes before the next is taken
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Key& key = keys_.at(name);
      --key.running;
      // Another worker is woken only if this take_turn newly queued the key; an already queued key
      // was signalled before.
      const bool waiting = key.in_turn;
      take_turn(name, key);
      more = key.in_turn && !waiting;
      // Idle keys are erased, so the map holds only accounts with work.
      if (key.jobs.empty() && key.running == 0) keys_.erase(name);
    }
    if (more) ready_.notify_one();
  }
}

}  // namespace tavelo
