// What is built from a community's rows, kept until they change: each value is kept with the
// version it was built at (counts its store moves on every write), and built again only when a
// call reads another version. Callers share what was built, read-only, so a reader never waits
// on another's use of it.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tavelo {

template <typename Version, typename Value>
class PorVersion {
 public:
  // The value kept for `comunidad_id` when it was built at `version`, else what `build()`
  // returns, kept in its place. Read the version before the rows `build` reads: a change in
  // between leaves a value newer than its version, which costs one more build on the next call,
  // never a stale value.
  template <typename Build>
  std::shared_ptr<const Value> get(int64_t comunidad_id, const Version& version, Build&& build) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = kept_.find(comunidad_id);
      if (it != kept_.end() && it->second.version == version) return it->second.value;
    }
    // Built outside the lock: one community's build never holds up another's reads.
    auto fresh = std::make_shared<const Value>(std::forward<Build>(build)());
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = kept_.try_emplace(comunidad_id, Kept{version, fresh});
    // A build that read an older version than the one kept meanwhile does not replace it.
    if constexpr (std::totally_ordered<Version>) {
      if (!added && it->second.version <= version) it->second = Kept{version, fresh};
    } else {
      if (!added) it->second = Kept{version, fresh};
    }
    return fresh;
  }

 private:
  struct Kept {
    Version version;
    std::shared_ptr<const Value> value;
  };
  std::mutex mutex_;
  std::unordered_map<int64_t, Kept> kept_;
};

}  // namespace tavelo
