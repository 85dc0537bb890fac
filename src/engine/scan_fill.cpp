#include "engine/scan_fill.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qd::engine {

namespace {

using Colour = std::array<int, 3>;

Colour at(const qd::pdf::Pixmap& r, int x, int y) {
  const std::uint8_t* p = r.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(r.stride) +
                          static_cast<std::size_t>(x) * static_cast<std::size_t>(r.n);
  return {p[0], p[1], p[2]};
}

void put(qd::pdf::Pixmap& r, int x, int y, const Colour& c) {
  std::uint8_t* p = r.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(r.stride) +
                    static_cast<std::size_t>(x) * static_cast<std::size_t>(r.n);
  for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(c[k]);
}

int distance(const Colour& a, const Colour& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

Colour channel_median(std::vector<Colour>& colours) {
  Colour out{};
  for (int k = 0; k < 3; ++k) {
    const auto mid = colours.begin() + static_cast<std::ptrdiff_t>(colours.size() / 2);
    std::nth_element(colours.begin(), mid, colours.end(), [k](const Colour& a, const Colour& b) { return a[k] < b[k]; });
    out[k] = (*mid)[k];
  }
  return out;
}

bool valid(const qd::pdf::Pixmap& r) {
  return r.width > 0 && r.height > 0 && r.n >= 3 && r.stride >= r.width * r.n &&
         r.samples.size() >= static_cast<std::size_t>(r.stride) * static_cast<std::size_t>(r.height);
}

// How far a colour lies from every blend of paper and ink, or deeper ink (sum
// of channel differences): the word's pixels and its blurred fringe lie on
// that line, a stamp or a marking in another colour does not.
int off_blend(const Colour& c, const Colour& paper, const Colour& ink) {
  double along = 0.0, length = 0.0;
  for (int k = 0; k < 3; ++k) {
    along += static_cast<double>(c[k] - paper[k]) * (ink[k] - paper[k]);
    length += static_cast<double>(ink[k] - paper[k]) * (ink[k] - paper[k]);
  }
  // Past the ink is darker ink, not another colour.
  const double t = length > 0.0 ? std::max(0.0, along / length) : 0.0;
  double off = 0.0;
  for (int k = 0; k < 3; ++k) off += std::abs(c[k] - (paper[k] + t * (ink[k] - paper[k])));
  return static_cast<int>(off);
}

// Whether most of a stretch of the band is not paper: a line runs through it.
bool crossed(const qd::pdf::Pixmap& r, const Colour& paper, int x0, int x1, int y0, int y1) {
  int total = 0, other = 0;
  for (int y = std::max(0, y0); y < std::min(r.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(r.width, x1); ++x) {
      ++total;
      if (distance(at(r, x, y), paper) > PAPER_TOLERANCE) ++other;
    }
  }
  return total > 0 && other * 2 > total;
}

// The pixels of the band around the box, inside the raster.
std::vector<Colour> band_around(const qd::pdf::Pixmap& r, const PixelBox& box) {
  std::vector<Colour> band;
  for (int y = box.y0 - PAPER_RING; y < box.y1 + PAPER_RING; ++y) {
    for (int x = box.x0 - PAPER_RING; x < box.x1 + PAPER_RING; ++x) {
      if (x < 0 || y < 0 || x >= r.width || y >= r.height) continue;
      if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) continue;
      band.push_back(at(r, x, y));
    }
  }
  return band;
}

// The rows and columns of the box that a line crosses from side to side:
// they are a rule's and keep their pixels.
struct KeptLines {
  PixelBox box;
  std::vector<bool> rows, columns;
  bool operator()(int x, int y) const {
    return rows[static_cast<std::size_t>(y - box.y0)] || columns[static_cast<std::size_t>(x - box.x0)];
  }
};

KeptLines rules_across(const qd::pdf::Pixmap& r, const PixelBox& box, const Colour& paper) {
  KeptLines kept{box, std::vector<bool>(static_cast<std::size_t>(box.y1 - box.y0)),
                 std::vector<bool>(static_cast<std::size_t>(box.x1 - box.x0))};
  for (int y = box.y0; y < box.y1; ++y) {
    kept.rows[static_cast<std::size_t>(y - box.y0)] = crossed(r, paper, box.x0 - PAPER_RING, box.x0, y, y + 1) &&
                                                      crossed(r, paper, box.x1, box.x1 + PAPER_RING, y, y + 1);
  }
  for (int x = box.x0; x < box.x1; ++x) {
    kept.columns[static_cast<std::size_t>(x - box.x0)] =
        crossed(r, paper, x, x + 1, box.y0 - PAPER_RING, box.y0) &&
        crossed(r, paper, x, x + 1, box.y1, box.y1 + PAPER_RING);
  }
  return kept;
}

// The word's ink colour: of what is clearly not paper, the darkest quarter is
// the ink itself and the rest its blurred fringe. None when the box holds no ink.
std::optional<Colour> ink_colour(const qd::pdf::Pixmap& r, const PixelBox& box, const Colour& paper,
                                 const KeptLines& kept) {
  std::vector<Colour> inked;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      if (!kept(x, y) && distance(at(r, x, y), paper) > 2 * PAPER_TOLERANCE) inked.push_back(at(r, x, y));
    }
  }
  if (inked.empty()) return std::nullopt;
  std::ranges::sort(inked, {}, [&](const Colour& c) { return -distance(c, paper); });
  std::vector<Colour> core(inked.begin(), inked.begin() + static_cast<std::ptrdiff_t>((inked.size() + 3) / 4));
  return channel_median(core);
}

// The paper's own grain, which stays: what most of the band differs by.
int grain_level(const std::vector<Colour>& band, const Colour& paper) {
  std::vector<int> grain;
  for (const Colour& c : band) {
    if (const int d = distance(c, paper); d <= PAPER_TOLERANCE) grain.push_back(d);
  }
  const auto nine_tenths = grain.begin() + static_cast<std::ptrdiff_t>(grain.size() * 9 / 10);
  std::nth_element(grain.begin(), nine_tenths, grain.end());
  return std::max(MIN_GRAIN, grain.empty() ? 0 : *nine_tenths);
}

// Gives the paper's colour to the word's ink and its fringe; returns the
// number of pixels changed. The blur spreads each letter into the paper around
// it: pixels near the ink that lie between paper and ink are the letter's too.
int paint_over_ink(qd::pdf::Pixmap& r, const PixelBox& box, const Colour& paper, const Colour& ink, int grain,
                   const KeptLines& kept) {
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  const auto index = [&](int x, int y) { return static_cast<std::size_t>(y - box.y0) * w + (x - box.x0); };
  std::vector<bool> near(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      if (kept(x, y) || distance(at(r, x, y), paper) <= PAPER_TOLERANCE) continue;
      for (int ny = std::max(box.y0, y - FRINGE); ny <= std::min(box.y1 - 1, y + FRINGE); ++ny) {
        for (int nx = std::max(box.x0, x - FRINGE); nx <= std::min(box.x1 - 1, x + FRINGE); ++nx) {
          near[index(nx, ny)] = true;
        }
      }
    }
  }
  int changed = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const Colour c = at(r, x, y);
      if (!near[index(x, y)] || kept(x, y) || distance(c, paper) <= grain ||
          off_blend(c, paper, ink) > INK_COLOUR_GAP) {
        continue;
      }
      put(r, x, y, paper);
      ++changed;
    }
  }
  return changed;
}

// Pixels of the word's colour still in the box, clearly off the paper.
int ink_left(const qd::pdf::Pixmap& r, const PixelBox& box, const Colour& paper, const Colour& ink,
             const KeptLines& kept) {
  int left = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const Colour c = at(r, x, y);
      if (!kept(x, y) && distance(c, paper) > LEFT_INK_DEVIATION && off_blend(c, paper, ink) <= INK_COLOUR_GAP) {
        ++left;
      }
    }
  }
  return left;
}

std::vector<Colour> pixels_of(const qd::pdf::Pixmap& r, const PixelBox& box) {
  std::vector<Colour> pixels;
  pixels.reserve(static_cast<std::size_t>(box.x1 - box.x0) * static_cast<std::size_t>(box.y1 - box.y0));
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) pixels.push_back(at(r, x, y));
  }
  return pixels;
}

void restore(qd::pdf::Pixmap& r, const PixelBox& box, const std::vector<Colour>& pixels) {
  std::size_t k = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) put(r, x, y, pixels[k++]);
  }
}

}  // namespace

std::optional<std::array<int, 3>> paper_of_band(const std::vector<std::array<int, 3>>& band) {
  if (band.empty()) return std::nullopt;
  std::vector<Colour> sorted = band;
  const Colour paper = channel_median(sorted);
  const auto on_paper = std::count_if(band.begin(), band.end(),
                                      [&](const Colour& c) { return distance(c, paper) <= PAPER_TOLERANCE; });
  if (static_cast<double>(on_paper) < PAPER_SHARE * static_cast<double>(band.size()) ||
      paper[0] + paper[1] + paper[2] < 3 * PAPER_MIN_LEVEL) {
    return std::nullopt;
  }
  return paper;
}

FillResult fill_word(qd::pdf::Pixmap& raster, const PixelBox& given) {
  FillResult result;
  if (!valid(raster)) return result;
  const PixelBox box{std::max(0, given.x0), std::max(0, given.y0), std::min(raster.width, given.x1),
                     std::min(raster.height, given.y1)};
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return result;

  const std::vector<Colour> band = band_around(raster, box);
  const std::optional<Colour> paper = paper_of_band(band);
  if (!paper) {
    result.outcome = FillOutcome::not_paper;
    return result;
  }
  const KeptLines kept = rules_across(raster, box, *paper);
  const std::optional<Colour> ink = ink_colour(raster, box, *paper, kept);
  if (!ink) {
    result.outcome = FillOutcome::filled;
    return result;
  }
  result.ink = static_cast<std::uint32_t>((*ink)[0] << 16 | (*ink)[1] << 8 | (*ink)[2]);
  const std::vector<Colour> before = pixels_of(raster, box);
  result.changed = paint_over_ink(raster, box, *paper, *ink, grain_level(band, *paper), kept);

  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (static_cast<double>(ink_left(raster, box, *paper, *ink, kept)) <= LEFT_INK_SHARE * w * h) {
    result.outcome = FillOutcome::filled;
    return result;
  }
  // A box half filled shows worse than one left alone.
  restore(raster, box, before);
  result.outcome = FillOutcome::left_ink;
  result.changed = 0;
  return result;
}

}  // namespace qd::engine
