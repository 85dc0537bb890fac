#pragma once
// Values assigned to ranges of 32-bit character codes, where a later
// assignment replaces an earlier one over the codes they share.
//
// CMaps and CID width arrays describe runs of thousands of codes in one entry,
// and a hostile file may give a single entry spanning four billion codes, so
// the runs are stored as runs: memory stays linear in the number of entries
// read, whatever they span.
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

namespace qd::pdf {

template <class Value>
class RangeMap {
 public:
  struct Run {
    std::uint32_t last;
    // The first code of the assignment this run came from. A run split by a
    // later assignment keeps it, so "code − origin" still indexes the values
    // of the original entry (a CID range, a width array).
    std::uint32_t origin;
    Value value;
  };

  void assign(std::uint32_t first, std::uint32_t last, Value value) {
    if (first > last) return;
    split_before(first);
    if (last != std::numeric_limits<std::uint32_t>::max()) split_before(last + 1);
    runs_.erase(runs_.lower_bound(first), runs_.upper_bound(last));
    runs_.emplace(first, Run{last, first, std::move(value)});
  }

  // The run that covers `code`, or nullptr.
  const Run* find(std::uint32_t code) const {
    auto it = runs_.upper_bound(code);
    if (it == runs_.begin()) return nullptr;
    --it;
    return it->second.last >= code ? &it->second : nullptr;
  }

  bool empty() const { return runs_.empty(); }
  std::size_t run_count() const { return runs_.size(); }

 private:
  // Makes `code` the first code of a run when a run covers it and starts earlier.
  void split_before(std::uint32_t code) {
    auto it = runs_.upper_bound(code);
    if (it == runs_.begin()) return;
    --it;
    if (it->first < code && it->second.last >= code) {
      Run right = it->second;
      it->second.last = code - 1;
      runs_.emplace_hint(std::next(it), code, std::move(right));
    }
  }

  std::map<std::uint32_t, Run> runs_;  // keyed by each run's first code; runs never overlap
};

}  // namespace qd::pdf
