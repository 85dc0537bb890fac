#pragma once
// A bounded memo for font lookups: every run asks for its font several times
// (layout, tracking, writing), so answers are kept, the least recently used
// going first. Conversions may run on a worker thread while others ask, hence the lock.
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace qd::engine::detail {

template <class Value>
class Memo {
 public:
  explicit Memo(std::size_t bound) : bound_(bound) {}
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  // The kept answer for `key`, else compute()'s, kept. The computation runs
  // unlocked: it may open font files, and two threads computing the same
  // answer at once is cheaper than making every other lookup wait.
  template <class Compute>
  Value get(const std::string& key, Compute&& compute) {
    {
      std::lock_guard guard(mutex_);
      if (const auto it = index_.find(key); it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
      }
    }
    Value value = compute();
    std::lock_guard guard(mutex_);
    if (!index_.contains(key)) {
      order_.emplace_front(key, value);
      index_.emplace(key, order_.begin());
      if (order_.size() > bound_) {
        index_.erase(order_.back().first);
        order_.pop_back();
      }
    }
    return value;
  }

 private:
  using Entry = std::pair<std::string, Value>;
  const std::size_t bound_;
  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace qd::engine::detail
