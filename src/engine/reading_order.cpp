#include "engine/reading_order.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "engine/rtl.h"
#include "text/text.h"

namespace qd::engine {
namespace {

using Region = std::vector<std::size_t>;

enum class Axis { across, down };

class Orderer {
 public:
  Orderer(const std::vector<BlockBounds>& blocks, bool rtl) : blocks_(blocks), rtl_(rtl) {}

  void order(const Region& region, std::vector<std::size_t>& out) const {
    if (region.size() <= 1) {
      out.insert(out.end(), region.begin(), region.end());
      return;
    }
    const std::vector<Region> bands = split(region, Axis::down);
    if (bands.size() == 1) {
      std::vector<Region> slots = split(region, Axis::across);
      if (slots.size() == 1) {
        by_tops(region, out);
        return;
      }
      read_across(slots, out);
      return;
    }
    std::vector<Kind> kinds;
    for (const Region& band : bands) kinds.push_back(kind(band));
    const std::vector<bool> tabular = table_rows(bands, kinds);
    for (std::size_t i = 0; i < bands.size();) {
      const std::size_t next = stretch_end(bands, kinds, tabular, i);
      if (next == i + 1) {
        order(bands[i], out);
      } else {
        Region stretch;
        for (std::size_t k = i; k < next; ++k) stretch.insert(stretch.end(), bands[k].begin(), bands[k].end());
        read_across(split(stretch, Axis::across), out);
      }
      i = next;
    }
  }

 private:
  // The extent along the axis that white is looked for in.
  std::pair<double, double> extent(std::size_t i, Axis axis) const {
    const BlockBounds& b = blocks_[i];
    if (axis == Axis::across) return {b.x0, b.x1};
    const double trim = std::min(BAND_TRIM * std::max(0.0, b.y1 - b.y0), BAND_TRIM_MOST * b.size);
    return {b.y0 + trim, b.y1 - trim};
  }

  // The region cut at each stretch of white that crosses it, in ascending order along the axis.
  std::vector<Region> split(Region region, Axis axis) const {
    std::stable_sort(region.begin(), region.end(),
                     [&](std::size_t a, std::size_t b) { return extent(a, axis).first < extent(b, axis).first; });
    std::vector<Region> parts;
    double reach = 0;
    for (const std::size_t i : region) {
      const auto [lo, hi] = extent(i, axis);
      if (parts.empty() || lo > reach) {
        parts.emplace_back();
        reach = hi;
      }
      parts.back().push_back(i);
      reach = std::max(reach, hi);
    }
    return parts;
  }

  enum class Kind { single, columnar, row };

  Kind kind(const Region& band) const {
    if (split(band, Axis::across).size() < 2) return Kind::single;
    return columnar(band) ? Kind::columnar : Kind::row;
  }

  // Bands from `first` on that are one stretch of columns, which white happens
  // to cross at the same height on every side (a heading in one column level
  // with a paragraph break in the other); read band by band, they would
  // interleave the columns. Side by side columns hold the stretch together. A
  // band close above or below belongs to it when its blocks stand each in a
  // column of the stretch: a block alone in one column, or blocks level in a
  // row, one per column. Three rows running with their cells in the same
  // columns are a table's, and smaller text after the last columns is a
  // footer: neither joins. Returns the end of the stretch, `first` + 1 when
  // there is none.
  std::size_t stretch_end(const std::vector<Region>& bands, const std::vector<Kind>& kinds,
                          const std::vector<bool>& tabular, std::size_t first) const {
    if (tabular[first]) return first + 1;
    Region stretch = bands[first];
    std::size_t slots = split(stretch, Axis::across).size();
    std::vector<double> sizes;  // of the columns' blocks
    const auto add_sizes = [&](const Region& band) {
      for (const std::size_t i : band) sizes.push_back(blocks_[i].size);
    };
    bool columns = kinds[first] == Kind::columnar;
    if (columns) add_sizes(stretch);
    std::size_t end = first + 1;
    for (std::size_t next = first + 1; next < bands.size(); ++next) {
      const Kind above = kinds[next - 1], k = kinds[next];
      const bool both_columns = above == Kind::columnar && k == Kind::columnar;
      if (tabular[next]) break;
      if (!both_columns && !close(bands[next - 1], bands[next], above, k)) break;
      Region wider = stretch;
      wider.insert(wider.end(), bands[next].begin(), bands[next].end());
      const std::size_t n = split(wider, Axis::across).size();
      if (n < 2) break;
      if (!both_columns && slots >= 2 && n != slots) break;
      if (k == Kind::row && split(bands[next], Axis::across).size() != n) break;
      stretch = std::move(wider);
      slots = n;
      if (k == Kind::columnar) {
        columns = true;
        add_sizes(bands[next]);
        end = next + 1;
      } else if (columns && bounds(bands[next]).size >= FOOTER_SIZE * median(sizes)) {
        end = next + 1;
      }
    }
    return columns ? end : first + 1;
  }

  // Which bands are rows of a table: TABLE_ROWS rows running or more, each
  // with its cells in the same columns as the next.
  std::vector<bool> table_rows(const std::vector<Region>& bands, const std::vector<Kind>& kinds) const {
    const auto same_table = [&](std::size_t a, std::size_t b) {
      if (kinds[a] != Kind::row || kinds[b] != Kind::row) return false;
      Region both = bands[a];
      both.insert(both.end(), bands[b].begin(), bands[b].end());
      const std::size_t n = split(both, Axis::across).size();
      return n == split(bands[a], Axis::across).size() && n == split(bands[b], Axis::across).size();
    };
    std::vector<bool> out(bands.size(), false);
    for (std::size_t from = 0; from < bands.size();) {
      std::size_t to = from + 1;
      while (to < bands.size() && same_table(to - 1, to)) ++to;
      if (kinds[from] == Kind::row && to - from >= TABLE_ROWS) std::fill(out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(to), true);
      from = to;
    }
    return out;
  }

  static double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  }

  // Whether the white between two bands, one of them not columns, is small
  // against the usual text of the one that is not (a large title beside a
  // letterhead's lines does not make the white under them small).
  bool close(const Region& above, const Region& below, Kind above_kind, Kind below_kind) const {
    const auto usual = [&](const Region& band) {
      std::vector<double> sizes;
      for (const std::size_t i : band) sizes.push_back(blocks_[i].size);
      return median(std::move(sizes));
    };
    double size = 0;
    if (above_kind != Kind::columnar) size = std::max(size, usual(above));
    if (below_kind != Kind::columnar) size = std::max(size, usual(below));
    return bounds(below).y0 - bounds(above).y1 <= STRETCH_GAP * std::max(1.0, size);
  }

  // Neighbouring slots whose blocks line up in rows are the columns of one
  // table, and are read together, row by row; the rest one after the other.
  void read_across(const std::vector<Region>& slots, std::vector<std::size_t>& out) const {
    std::vector<Region> parts;
    for (const Region& slot : slots) {
      if (!parts.empty()) {
        Region wider = parts.back();
        wider.insert(wider.end(), slot.begin(), slot.end());
        if (in_rows(wider)) {
          parts.back() = std::move(wider);
          continue;
        }
      }
      parts.push_back(slot);
    }
    if (rtl_) std::reverse(parts.begin(), parts.end());
    for (const Region& part : parts) order(part, out);
  }

  bool in_rows(const Region& region) const {
    const std::vector<Region> bands = split(region, Axis::down);
    return bands.size() > 1 && std::none_of(bands.begin(), bands.end(), [&](const Region& b) { return columnar(b); });
  }

  BlockBounds bounds(const Region& region) const {
    BlockBounds u = blocks_[region.front()];
    for (const std::size_t i : region) {
      const BlockBounds& b = blocks_[i];
      u = {std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1),
           std::max(u.size, b.size)};
    }
    return u;
  }

  // Side by side parts of a band that are not the cells of one table row.
  bool columnar(const Region& band) const {
    const std::vector<Region> slots = split(band, Axis::across);
    if (slots.size() < 2) return false;
    std::vector<BlockBounds> cells;
    double smallest = INFINITY;
    for (const Region& slot : slots) {
      cells.push_back(bounds(slot));
      smallest = std::min(smallest, std::max(1.0, cells.back().size));
    }
    for (const BlockBounds& c : cells) {
      if (c.y1 - c.y0 > ROW_CELL_HEIGHT * std::max(1.0, c.size)) return true;
    }
    // A row's cells may be set against the top, the middle or the bottom of the row.
    auto agree = [&](auto edge) {
      double lo = edge(cells.front()), hi = lo;
      for (const BlockBounds& c : cells) {
        lo = std::min(lo, edge(c));
        hi = std::max(hi, edge(c));
      }
      return hi - lo <= ROW_ALIGNMENT * smallest;
    };
    const bool row = agree([](const BlockBounds& c) { return c.y0; }) ||
                     agree([](const BlockBounds& c) { return (c.y0 + c.y1) / 2; }) ||
                     agree([](const BlockBounds& c) { return c.y1; });
    return !row;
  }

  // Blocks that overlap every way: rows of nearly equal tops, each read in the
  // page's direction.
  void by_tops(Region region, std::vector<std::size_t>& out) const {
    std::stable_sort(region.begin(), region.end(),
                     [&](std::size_t a, std::size_t b) { return blocks_[a].y0 < blocks_[b].y0; });
    auto starts_before = [&](std::size_t a, std::size_t b) {
      return rtl_ ? blocks_[a].x1 > blocks_[b].x1 : blocks_[a].x0 < blocks_[b].x0;
    };
    for (std::size_t first = 0; first < region.size();) {
      const BlockBounds& head = blocks_[region[first]];
      std::size_t end = first + 1;
      while (end < region.size()) {
        const BlockBounds& b = blocks_[region[end]];
        const double tolerance = ROW_ALIGNMENT * std::max(1.0, std::min(head.size, b.size));
        if (b.y0 - head.y0 > tolerance) break;
        ++end;
      }
      const auto from = region.begin() + static_cast<std::ptrdiff_t>(first);
      const auto to = region.begin() + static_cast<std::ptrdiff_t>(end);
      std::stable_sort(from, to, starts_before);
      out.insert(out.end(), from, to);
      first = end;
    }
  }

  const std::vector<BlockBounds>& blocks_;
  bool rtl_;
};

}  // namespace

std::vector<std::size_t> reading_order(const std::vector<BlockBounds>& blocks, bool rtl) {
  Region all(blocks.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<std::size_t> out;
  out.reserve(blocks.size());
  Orderer(blocks, rtl).order(all, out);
  return out;
}

bool mostly_right_to_left(const std::vector<LinePtr>& lines) {
  long balance = 0;
  for (const auto& line : lines) {
    const LetterCount n = count_letters(qd::text::utf8_to_u32(line->text()));
    balance += n.rtl - n.ltr;
  }
  return balance > 0;
}

}  // namespace qd::engine
