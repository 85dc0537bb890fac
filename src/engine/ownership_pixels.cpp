// The pixel side of text ownership: where the text's removal changed the
// render, and which colours the changed pixels and their surroundings have.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/ownership.h"

namespace qd::engine {

namespace {

// Channel values are bytes, so counting them answers every rank query without
// sorting, however many pixels a window holds.
struct Histogram {
  std::array<std::int64_t, 256> bins{};
  std::int64_t count = 0;

  void add(std::uint8_t v) {
    ++bins[v];
    ++count;
  }

  // The value of rank k (from 0) in ascending order.
  int at(std::int64_t k) const {
    std::int64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += bins[static_cast<std::size_t>(v)];
      if (seen > k) return v;
    }
    return 255;
  }

  double percentile(double q) const {
    const double index = q * static_cast<double>(count - 1);
    const double below = std::floor(index);
    const double t = index - below;
    const auto rank = static_cast<std::int64_t>(below);
    const double a = at(rank);
    const double b = at(std::min(rank + 1, count - 1));
    // Interpolated from the nearer end, so that t = 1 gives b exactly.
    return t >= 0.5 ? b - (b - a) * (1.0 - t) : a + (b - a) * t;
  }

  int median() const {
    if (count % 2 == 1) return at(count / 2);
    return (at(count / 2 - 1) + at(count / 2)) / 2;
  }
};

Histogram histogram_of(std::span<const std::uint8_t> values) {
  Histogram h;
  for (std::uint8_t v : values) h.add(v);
  return h;
}

// trunc() of a coordinate in pixels, kept inside int for boxes far off the page.
int trunc_px(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

}  // namespace

std::array<int, 3> rgb_from_int(std::uint32_t color) {
  return {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
          static_cast<int>(color & 0xFF)};
}

namespace detail {

std::uint32_t rgb_int(double r, double g, double b) {
  const auto channel = [](double v) -> std::uint32_t {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint32_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  };
  return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

int colour_distance(std::uint32_t a, std::uint32_t b) {
  const auto ca = rgb_from_int(a);
  const auto cb = rgb_from_int(b);
  return std::abs(ca[0] - cb[0]) + std::abs(ca[1] - cb[1]) + std::abs(ca[2] - cb[2]);
}

bool is_type3(const Span& span) { return span.font.starts_with("Type3"); }

int own_resolution(double requested, double page_width, double page_height) {
  const double longest = std::max({page_width, page_height, 1.0});
  const double dpi = std::max(OWN_MIN_DPI, std::min(requested, OWN_MAX_PX * 72.0 / longest));
  return static_cast<int>(std::trunc(dpi));
}

PixelWindow pixel_window(const qd::pdf::Rect& box, double scale, int width, int height) {
  return PixelWindow{std::max(0, trunc_px(box.x0 * scale) - 1), std::min(width, trunc_px(box.x1 * scale) + 2),
                     std::max(0, trunc_px(box.y0 * scale) - 1), std::min(height, trunc_px(box.y1 * scale) + 2)};
}

std::vector<std::uint8_t> change_map(const qd::pdf::RgbView& a, const qd::pdf::RgbView& b) {
  if (a.width != b.width || a.height != b.height) throw std::invalid_argument("renders of different sizes");
  const auto w = static_cast<std::size_t>(std::max(0, a.width));
  const auto h = static_cast<std::size_t>(std::max(0, a.height));
  std::vector<std::uint8_t> out(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* ra = a.row(static_cast<int>(y));
    const std::uint8_t* rb = b.row(static_cast<int>(y));
    std::uint8_t* o = out.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const int d0 = std::abs(ra[3 * x] - rb[3 * x]);
      const int d1 = std::abs(ra[3 * x + 1] - rb[3 * x + 1]);
      const int d2 = std::abs(ra[3 * x + 2] - rb[3 * x + 2]);
      o[x] = static_cast<std::uint8_t>(std::max({d0, d1, d2}));
    }
  }
  return out;
}

bool window_changed(std::span<const std::uint8_t> change, int width, const PixelWindow& w) {
  for (int y = w.y0; y < w.y1; ++y) {
    const std::uint8_t* row = change.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // A plain maximum over the row vectorises; an early exit per pixel does not.
    std::uint8_t most = 0;
    for (int x = w.x0; x < w.x1; ++x) most = std::max(most, row[x]);
    if (most > CHANGE_THRESHOLD) return true;
  }
  return false;
}

double percentile(std::span<const std::uint8_t> values, double q) {
  if (values.empty()) throw std::invalid_argument("percentile of no values");
  return histogram_of(values).percentile(q);
}

int median(std::span<const std::uint8_t> values) {
  if (values.empty()) throw std::invalid_argument("median of no values");
  return histogram_of(values).median();
}

std::optional<InkMeasure> measure_ink(const qd::pdf::RgbView& a, const qd::pdf::RgbView& b,
                                      std::span<const std::uint8_t> change, const PixelWindow& w) {
  const auto width = static_cast<std::size_t>(a.width);
  Histogram changed;
  for (int y = w.y0; y < w.y1; ++y) {
    const std::uint8_t* row = change.data() + static_cast<std::size_t>(y) * width;
    for (int x = w.x0; x < w.x1; ++x) {
      if (row[x] > CHANGE_THRESHOLD) changed.add(row[x]);
    }
  }
  if (changed.count == 0) return std::nullopt;
  // Anti-aliased edges blend ink with the background; only the most changed
  // pixels show the ink's own colour.
  const double core = std::max<double>(CORE_FLOOR, changed.percentile(CORE_PERCENTILE));

  std::array<Histogram, 3> ink, background;
  for (int y = w.y0; y < w.y1; ++y) {
    const std::uint8_t* row = change.data() + static_cast<std::size_t>(y) * width;
    const std::uint8_t* ra = a.row(y);
    const std::uint8_t* rb = b.row(y);
    for (int x = w.x0; x < w.x1; ++x) {
      const auto at = static_cast<std::size_t>(x) * 3;
      for (std::size_t c = 0; c < 3; ++c) background[c].add(rb[at + c]);
      if (row[x] >= core) {
        for (std::size_t c = 0; c < 3; ++c) ink[c].add(ra[at + c]);
      }
    }
  }
  if (ink[0].count < MIN_CORE_PIXELS) return std::nullopt;
  return InkMeasure{rgb_int(ink[0].median(), ink[1].median(), ink[2].median()),
                    rgb_int(background[0].median(), background[1].median(), background[2].median())};
}

bool takes_measured_colour(std::uint32_t reported, bool type3, const InkMeasure& measure) {
  // A reported colour that would not show on this background is wrong when the
  // ink plainly does show.
  const bool untrusted = type3 || (colour_distance(reported, measure.background) < COLOUR_GAP &&
                                   colour_distance(measure.ink, measure.background) >= COLOUR_GAP);
  return untrusted && measure.ink != reported;
}

}  // namespace detail

}  // namespace qd::engine
