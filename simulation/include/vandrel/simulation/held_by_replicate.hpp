#pragma once
// What a sink makes of a replicate on the thread that assembled it, held
// until the replicate's commit takes it on the run's thread. Workers finish
// replicates in any order and commits come in replicate order, so each sink
// keeps its own results by replicate between the two.

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace vandrel {

template <class T>
class HeldByReplicate {
 public:
  void put(std::int32_t r, T value) {
    const std::lock_guard lock(mutex_);
    held_.insert_or_assign(r, std::move(value));
  }

  // What was put for `r`; a commit takes only what its replicate's
  // assembly put.
  T take(std::int32_t r) {
    const std::lock_guard lock(mutex_);
    auto node = held_.extract(r);
    if (node.empty()) throw std::logic_error("nothing held for replicate " + std::to_string(r));
    return std::move(node.mapped());
  }

  // Everything still held, by replicate (after a failure, what no commit took).
  std::map<std::int32_t, T> take_all() {
    const std::lock_guard lock(mutex_);
    return std::exchange(held_, {});
  }

 private:
  std::mutex mutex_;
  std::map<std::int32_t, T> held_;
};

}  // namespace vandrel
