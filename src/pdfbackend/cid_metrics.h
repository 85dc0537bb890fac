#pragma once
// The glyph metrics of a CIDFont: horizontal widths (/W, /DW) and vertical
// metrics (/W2, /DW2), by CID, in thousandths of an em.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdfbackend/range_map.h"

namespace qd::pdf {

struct VerticalMetric {
  double w1y;  // vertical displacement; negative runs down the column
  std::optional<double> vx;  // position vector, from the horizontal origin to the vertical one
  double vy;
};

class CidMetrics {
 public:
  // Reads the CIDFont's entries; a damaged entry leaves the defaults (or what
  // was read of it before the damage) and adds a line to `problems`.
  static CidMetrics read(QPDFObjectHandle cid_font, std::vector<std::string>& problems);

  double width(std::uint32_t cid) const;
  // The /W2 entry, else the /DW2 default, whose position vector has no vx.
  VerticalMetric vertical(std::uint32_t cid) const;

 private:
  // Where a run's values start in the value list, and whether each later
  // code takes the next value (the array forms) or all share one.
  struct ValueRun {
    std::uint32_t index;
    bool steps;
  };
  template <class Value>
  static const Value* lookup(const RangeMap<ValueRun>& runs, const std::vector<Value>& values, std::uint32_t cid);

  void read_widths(QPDFObjectHandle w);
  void read_verticals(QPDFObjectHandle w2);

  RangeMap<ValueRun> width_runs_;
  std::vector<double> widths_;
  double default_width_ = 1000;
  RangeMap<ValueRun> vertical_runs_;
  std::vector<VerticalMetric> verticals_;
  double default_vy_ = 880;
  double default_w1y_ = -1000;
};

}  // namespace qd::pdf
