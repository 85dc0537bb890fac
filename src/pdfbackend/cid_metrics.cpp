/*
 * Reads a CIDFont's /DW, /W, /DW2 and /W2 into run maps over CIDs, so width() and vertical()
 * resolve a CID through its run and fall back to the defaults. Each run records where its values
 * start in a flat list and whether later CIDs step through that list or share one value. Damaged
 * entries are reported each on its own and leave the rest readable.
 */
#include "pdfbackend/cid_metrics.h"

#include <cmath>
#include <exception>
#include <limits>

#include "pdfbackend/read_problems.h"

namespace qd::pdf {

namespace {

std::optional<double> finite_number(QPDFObjectHandle h) {
  if (!h.isNumber()) return std::nullopt;
  const double value = h.getNumericValue();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Fractions are truncated: 3.7 reads as CID 3; negatives and values above 2^32 − 1 give none.
std::optional<std::uint32_t> cid_number(QPDFObjectHandle h) {
  const auto value = finite_number(h);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The last CID of `count` consecutive CIDs from `first`, kept within range.
std::uint32_t last_of(std::uint32_t first, std::size_t count) {
  // The sum is taken in 64 bits and clamped: first 0xFFFFFFFE with count 5 ends at 0xFFFFFFFF.
  const std::uint64_t last = std::uint64_t{first} + count - 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(last, std::numeric_limits<std::uint32_t>::max()));
}

QPDFObjectHandle item(QPDFObjectHandle array, int i) {
  // Past the end an item reads as null, so a form cut short fails to match instead of throwing.
  return i < array.getArrayNItems() ? array.getArrayItem(i) : QPDFObjectHandle::newNull();
}

}  // namespace

template <class Value>
const Value* CidMetrics::lookup(const RangeMap<ValueRun>& runs, const std::vector<Value>& values, std::uint32_t cid) {
  const auto* run = runs.find(cid);
  if (!run) return nullptr;
  // A stepping run starting at CID 100 with index 7 gives CID 103 the value at 10; a shared run
  // gives every CID the value at its index.
  const std::size_t index = run->value.index + (run->value.steps ? cid - run->origin : 0);
  return index < values.size() ? &values[index] : nullptr;
}

CidMetrics CidMetrics::read(QPDFObjectHandle cid_font, std::vector<std::string>& problems) {
  CidMetrics metrics;
  if (!cid_font.isDictionary()) return metrics;
  // Each entry on its own: a damaged /W2 must not cost the widths.
  try {
    if (const auto dw = finite_number(cid_font.getKey("/DW"))) metrics.default_width_ = *dw;
  } catch (const std::exception&) {
    add_problem(problems, "default width could not be read - 1000 used");
  }
  try {
    metrics.read_widths(cid_font.getKey("/W"));
  } catch (const std::exception&) {
    add_problem(problems, "widths could not be read - default widths used");
  }
  try {
    // /DW2 is read before /W2, since read_verticals() fills damaged triples with these defaults;
    // reversing the order would give them the built-in defaults.
    QPDFObjectHandle dw2 = cid_font.getKey("/DW2");
    if (dw2.isArray() && dw2.getArrayNItems() >= 2) {
      const auto vy = finite_number(dw2.getArrayItem(0));
      const auto w1y = finite_number(dw2.getArrayItem(1));
      if (vy && w1y) {
        metrics.default_vy_ = *vy;
        metrics.default_w1y_ = *w1y;
      }
    }
  } catch (const std::exception&) {
    add_problem(problems, "default vertical metrics could not be read - defaults used");
  }
  try {
    metrics.read_verticals(cid_font.getKey("/W2"));
  } catch (const std::exception&) {
    add_problem(problems, "vertical metrics could not be read - default vertical metrics used");
  }
  return metrics;
}

// "c [w1 w2 …]" gives consecutive CIDs their own widths, "c_first c_last w"
// one width to a range. An item that fits neither form is passed over.
void CidMetrics::read_widths(QPDFObjectHandle w) {
  if (!w.isArray()) return;
  const int n = w.getArrayNItems();
  int i = 0;
  while (i < n) {
    const auto first = cid_number(w.getArrayItem(i));
    QPDFObjectHandle next = item(w, i + 1);
    if (first && next.isArray()) {
      const auto start = static_cast<std::uint32_t>(widths_.size());
      const int count = next.getArrayNItems();
      for (int k = 0; k < count; ++k) {
        // An entry that is not a number is kept as NaN, so the widths after it stay at their CIDs;
        // width() then gives the default.
        widths_.push_back(finite_number(next.getArrayItem(k)).value_or(std::numeric_limits<double>::quiet_NaN()));
      }
      // An empty array adds no run but still consumes its two items.
      if (count > 0) width_runs_.assign(*first, last_of(*first, static_cast<std::size_t>(count)), {start, true});
      i += 2;
      continue;
    }
    const auto last = cid_number(next);
    const auto width = finite_number(item(w, i + 2));
    if (first && last && width) {
      width_runs_.assign(*first, *last, {static_cast<std::uint32_t>(widths_.size()), false});
      widths_.push_back(*width);
      i += 3;
      continue;
    }
    // An item fitting neither form is dropped alone, so reading resumes at the very next item.
    ++i;
  }
}

// "c [w1y vx vy …]" and "c_first c_last w1y vx vy", as for /W.
void CidMetrics::read_verticals(QPDFObjectHandle w2) {
  if (!w2.isArray()) return;
  const int n = w2.getArrayNItems();
  const auto triple = [](QPDFObjectHandle array, int at) -> std::optional<VerticalMetric> {
    const auto w1y = finite_number(item(array, at));
    const auto vx = finite_number(item(array, at + 1));
    const auto vy = finite_number(item(array, at + 2));
    if (!w1y || !vx || !vy) return std::nullopt;
    return VerticalMetric{*w1y, *vx, *vy};
  };
  int i = 0;
  while (i < n) {
    const auto first = cid_number(w2.getArrayItem(i));
    QPDFObjectHandle next = item(w2, i + 1);
    if (first && next.isArray()) {
      const auto start = static_cast<std::uint32_t>(verticals_.size());
      // Leftover items beyond the last full triple are not read.
      const int count = next.getArrayNItems() / 3;
      for (int k = 0; k < count; ++k) {
        verticals_.push_back(
            triple(next, 3 * k).value_or(VerticalMetric{default_w1y_, std::nullopt, default_vy_}));
      }
      if (count > 0) vertical_runs_.assign(*first, last_of(*first, static_cast<std::size_t>(count)), {start, true});
      i += 2;
      continue;
    }
    const auto last = cid_number(next);
    const auto metric = triple(w2, i + 2);
    if (first && last && metric) {
      vertical_runs_.assign(*first, *last, {static_cast<std::uint32_t>(verticals_.size()), false});
      verticals_.push_back(*metric);
      // The range form takes five items: two CIDs and a triple.
      i += 5;
      continue;
    }
    ++i;
  }
}

double CidMetrics::width(std::uint32_t cid) const {
  const double* w = lookup(width_runs_, widths_, cid);
  // A CID outside every run, or one whose array entry was not a number, takes /DW, or 1000 when
  // none was read.
  return w && !std::isnan(*w) ? *w : default_width_;
}

VerticalMetric CidMetrics::vertical(std::uint32_t cid) const {
  if (const VerticalMetric* metric = lookup(vertical_runs_, verticals_, cid)) return *metric;
  return VerticalMetric{default_w1y_, std::nullopt, default_vy_};
}

}  // namespace qd::pdf
