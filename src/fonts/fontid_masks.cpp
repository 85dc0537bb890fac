// Glyph masks: cropping, bilinear resizing and the overlap of two masks.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "fonts/fontid.h"

namespace qd::fonts {
namespace {

// Resampling weights of one axis: for each output sample, the first input
// sample it reads and the weights of the inputs from there on.
struct Taps {
  // `first[i]` is the first input sample that output sample `i` reads, and `count[i]` is how many
  // it reads, at most `width`. Only the first `count[i]` weights of the row are used; the rest
  // stay zero.
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `width` per output sample
  int width = 0;
};

// Bilinear with a triangle filter widened by the reduction factor, so
// that a shrunk glyph keeps thin strokes instead of skipping over them.
Taps bilinear_taps(int in, int out) {
  // For example, 100 inputs shrunk to 50 give scale 2, filterscale 2 and width 2·2+1 = 5.
  // Enlarging keeps filterscale at 1 and so width at 3.
  const double scale = static_cast<double>(in) / out;
  const double filterscale = std::max(scale, 1.0);
  Taps taps;
  taps.width = static_cast<int>(std::ceil(filterscale)) * 2 + 1;
  taps.first.resize(static_cast<std::size_t>(out));
  taps.count.resize(static_cast<std::size_t>(out));
  taps.weights.assign(static_cast<std::size_t>(out) * static_cast<std::size_t>(taps.width), 0.0f);
  for (int i = 0; i < out; ++i) {
    // The output sample's centre in input coordinates. With scale 2 and i = 0, centre is 1.0, lo
    // is int(-0.5) = 0 and hi is int(3.5) = 3, so n = 3. The weights are 0.75, 0.75 and 0.25,
    // which become 3/7, 3/7 and 1/7 once divided by their total of 1.75.
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(static_cast<int>(centre - filterscale + 0.5), 0);
    const int hi = std::min(static_cast<int>(centre + filterscale + 0.5), in);
    const int n = std::clamp(hi - lo, 0, taps.width);
    float* w = taps.weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.width);
    double total = 0;
    for (int x = 0; x < n; ++x) {
      w[x] = static_cast<float>(std::max(0.0, 1.0 - std::abs((lo + x - centre + 0.5) / filterscale)));
      total += w[x];
    }
    // Dividing by the total makes the weights sum to 1, so a fully inked span gives 1. When all
    // weights are zero they stay zero and the output reads nothing.
    for (int x = 0; x < n && total > 0; ++x) w[x] = static_cast<float>(w[x] / total);
    taps.first[static_cast<std::size_t>(i)] = lo;
    taps.count[static_cast<std::size_t>(i)] = n;
  }
  return taps;
}

}  // namespace

namespace detail {

// Returns the bounding box of the inked cells, with each cell set to 0 or 1 by `ink()`. A mask
// with no ink gives a default Mask whose `cells` is empty, which is what callers test.
Mask crop(const Mask& mask) {
  int r0 = mask.height, r1 = -1, c0 = mask.width, c1 = -1;
  for (int r = 0; r < mask.height; ++r) {
    for (int c = 0; c < mask.width; ++c) {
      if (!mask.ink(r, c)) continue;
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
    }
  }
  // `r1` is still -1 only when no cell was inked.
  if (r1 < 0) return {};
  Mask out{r1 - r0 + 1, c1 - c0 + 1, {}};
  out.cells.reserve(static_cast<std::size_t>(out.height) * static_cast<std::size_t>(out.width));
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) out.cells.push_back(mask.ink(r, c) ? 1 : 0);
  }
  return out;
}

// Both sides are forced to at least 1. An input with no rows or no columns gives an all-empty mask
// of the requested size.
Mask resize(const Mask& mask, int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  const std::size_t out_w = static_cast<std::size_t>(cols);
  Mask out{rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * out_w, 0)};
  if (mask.height <= 0 || mask.width <= 0) return out;
  const std::size_t in_w = static_cast<std::size_t>(mask.width);

  // Across first, then down, as a separable filter does.
  const Taps across = bilinear_taps(mask.width, cols);
  // Holds the horizontal pass: the input's rows by the output's columns.
  std::vector<float> wide(static_cast<std::size_t>(mask.height) * out_w);
  for (int r = 0; r < mask.height; ++r) {
    const std::uint8_t* in = mask.cells.data() + static_cast<std::size_t>(r) * in_w;
    float* to = wide.data() + static_cast<std::size_t>(r) * out_w;
    for (std::size_t c = 0; c < out_w; ++c) {
      const float* w = across.weights.data() + c * static_cast<std::size_t>(across.width);
      const std::uint8_t* from = in + across.first[c];
      float value = 0;
      for (int x = 0; x < across.count[c]; ++x) value += w[x] * static_cast<float>(from[x]);
      // Scaled by 255 so that the final test compares against INK_LEVEL on a grey scale, given
      // cells of 0 or 1.
      to[c] = value * 255.0f;
    }
  }
  const Taps down = bilinear_taps(mask.height, rows);
  std::vector<float> line(out_w);
  for (int r = 0; r < rows; ++r) {
    std::fill(line.begin(), line.end(), 0.0f);
    const float* w = down.weights.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(down.width);
    for (int y = 0; y < down.count[static_cast<std::size_t>(r)]; ++y) {
      const float* from = wide.data() + static_cast<std::size_t>(down.first[static_cast<std::size_t>(r)] + y) * out_w;
      for (std::size_t c = 0; c < out_w; ++c) line[c] += w[y] * from[c];
    }
    // A grey level rounds to a whole number before it is judged; 110.5 rounds to 110.
    std::uint8_t* to = out.cells.data() + static_cast<std::size_t>(r) * out_w;
    for (std::size_t c = 0; c < out_w; ++c) to[c] = line[c] > INK_LEVEL + 0.5f ? 1 : 0;
  }
  return out;
}

// Each side is rounded to nearest and kept at least 1. A height of 15 with k = 0.5 gives 7.5,
// which the default round-half-to-even mode makes 8.
Mask scale(const Mask& mask, double k) {
  const auto side = [&](int n) { return std::max(1, static_cast<int>(std::nearbyint(n * k))); };
  return resize(mask, side(mask.height), side(mask.width));
}

// Both masks are centred in a frame of the larger height and width, with offsets found by integer
// division. A mask 7 wide beside one 10 wide starts at column 1. The result is 0 when neither mask
// has ink.
double iou(const Mask& a, const Mask& b) {
  const int rows = std::max(a.height, b.height);
  const int cols = std::max(a.width, b.width);
  const int ar = (rows - a.height) / 2, ac = (cols - a.width) / 2;
  const int br = (rows - b.height) / 2, bc = (cols - b.width) / 2;
  const auto inked = [](const Mask& m) { return std::count(m.cells.begin(), m.cells.end(), std::uint8_t{1}); };
  // Cells outside the overlap of the two placed masks are inked in at most one.
  const int r0 = std::max(ar, br), r1 = std::min(ar + a.height, br + b.height);
  const int c0 = std::max(ac, bc), c1 = std::min(ac + a.width, bc + b.width);
  long long both = 0;
  for (int r = r0; r < r1; ++r) {
    const std::uint8_t* pa = a.cells.data() + static_cast<std::size_t>(r - ar) * static_cast<std::size_t>(a.width) +
                             static_cast<std::size_t>(c0 - ac);
    const std::uint8_t* pb = b.cells.data() + static_cast<std::size_t>(r - br) * static_cast<std::size_t>(b.width) +
                             static_cast<std::size_t>(c0 - bc);
    int row = 0;
    for (int c = 0; c < c1 - c0; ++c) row += pa[c] & pb[c];
    both += row;
  }
  // The union is the two ink counts minus the shared count, so cells inked in both are counted
  // once.
  const long long either = inked(a) + inked(b) - both;
  return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace detail

// The value is written in fixed notation with `decimals` digits and parsed back, so the result is
// the double nearest that decimal text. A value that is not finite, or one whose text does not fit
// the buffer, is returned unchanged.
double round_to(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  std::array<char, 400> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return value;
  double rounded = value;
  std::from_chars(text.data(), written.ptr, rounded);
  return rounded;
}

}  // namespace qd::fonts
