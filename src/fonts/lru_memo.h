#pragma once
// The process-wide memo tables of font work (faces opened, glyphs drawn,
// names resolved): answers are kept, the least recently used going first once
// a table is full. A conversion may run on a worker thread while the window's
// own code asks too, hence the lock.
#include <cstddef>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace qd::fonts {

template <class Key, class Value>
class LruMemo {
 public:
  explicit LruMemo(std::size_t bound = std::numeric_limits<std::size_t>::max()) : bound_(bound) {}
  LruMemo(const LruMemo&) = delete;
  LruMemo& operator=(const LruMemo&) = delete;

  // The kept answer for `key`, if any; it becomes the most recently used.
  std::optional<Value> find(const Key& key) {
    std::lock_guard guard(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Keeps `value` for `key`, or the answer another thread kept meanwhile,
  // and returns the one kept.
  Value put(const Key& key, Value value) {
    std::lock_guard guard(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) return it->second->second;
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    if (order_.size() > bound_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return order_.front().second;
  }

  // The kept answer for `key`, else compute()'s, kept. The computation runs
  // unlocked: it opens or draws fonts, and other lookups need not wait for it.
  template <class Compute>
  Value get(const Key& key, Compute&& compute) {
    if (std::optional<Value> known = find(key)) return std::move(*known);
    return put(key, compute());
  }

 private:
  using Entry = std::pair<Key, Value>;
  const std::size_t bound_;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::map<Key, typename std::list<Entry>::iterator> index_;
};

}  // namespace qd::fonts
