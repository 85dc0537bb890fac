#include "engine/scan_graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace qd::engine {

namespace {

// A row's stretch of ink, [x0, x1).
struct Run {
  int y = 0, x0 = 0, x1 = 0;
};

struct Component {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // exclusive ends
  long long ink = 0;
};

int find(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    const int up = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    parent[static_cast<std::size_t>(i)] = up;
    i = up;
  }
  return i;
}

// The level below which `share` of the image's pixels lie.
int level_at(const GrayImage& image, double share) {
  std::array<long long, 256> counts{};
  for (const std::uint8_t p : image.pixels) ++counts[p];
  const double wanted = share * static_cast<double>(image.pixels.size());
  long long seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[static_cast<std::size_t>(v)];
    if (static_cast<double>(seen) > wanted) return v;
  }
  return 255;
}

// The level most of the image shows: its paper.
int paper_level(const GrayImage& image) { return level_at(image, 0.5); }

// The level between paper and ink below which a pixel is ink, from the light
// paper and the darkest ink (a page of chart labels is one part in a thousand
// ink); none when the image shows no ink.
std::optional<int> ink_level(const GrayImage& image) {
  const int light = level_at(image, 0.95), ink = level_at(image, 0.0001);
  if (light - ink < 48) return std::nullopt;
  return light - (3 * (light - ink)) / 10;
}

std::vector<Run> ink_runs(const GrayImage& image, int level) {
  std::vector<Run> runs;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    int x = 0;
    while (x < image.width) {
      if (row[x] >= level) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < image.width && row[x] < level) ++x;
      runs.push_back({y, start, x});
    }
  }
  return runs;
}

// Each run's component (an index into the returned components), runs touching
// across rows or at a corner joined.
std::vector<Component> components(const std::vector<Run>& runs, std::vector<int>& component_of) {
  std::vector<int> parent(runs.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::size_t above = 0;  // first run of the row above
  std::size_t row_start = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i == 0 || runs[i].y != runs[i - 1].y) {
      above = runs[row_start].y == runs[i].y - 1 ? row_start : i;
      row_start = i;
    }
    for (std::size_t j = above; j < row_start; ++j) {
      if (runs[j].x0 > runs[i].x1) break;
      if (runs[j].x1 < runs[i].x0) continue;
      const int a = find(parent, static_cast<int>(i)), b = find(parent, static_cast<int>(j));
      if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  std::vector<Component> out;
  std::vector<int> index(runs.size(), -1);
  component_of.assign(runs.size(), -1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto root = static_cast<std::size_t>(find(parent, static_cast<int>(i)));
    if (index[root] < 0) {
      index[root] = static_cast<int>(out.size());
      out.push_back({runs[i].x0, runs[i].y, runs[i].x1, runs[i].y + 1, 0});
    }
    Component& c = out[static_cast<std::size_t>(index[root])];
    c.x0 = std::min(c.x0, runs[i].x0);
    c.x1 = std::max(c.x1, runs[i].x1);
    c.y1 = std::max(c.y1, runs[i].y + 1);
    c.ink += runs[i].x1 - runs[i].x0;
    component_of[i] = index[root];
  }
  return out;
}

// The middle height of the components sized like letters, 0 when none are.
double letter_height(const std::vector<Component>& parts, double dpi) {
  std::vector<int> heights;
  for (const Component& c : parts) {
    const int h = c.y1 - c.y0;
    if (h >= dpi / 60.0 && h <= dpi / 4.0) heights.push_back(h);
  }
  if (heights.empty()) return 0.0;
  const auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
  std::ranges::nth_element(heights, middle);
  return *middle;
}

}  // namespace

std::optional<GrayImage> without_figures(const GrayImage& image, double dpi) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return std::nullopt;
  }
  const std::optional<int> level = ink_level(image);
  if (!level) return std::nullopt;
  const std::vector<Run> runs = ink_runs(image, *level);
  std::vector<int> component_of;
  const std::vector<Component> parts = components(runs, component_of);
  const double letter = letter_height(parts, dpi);
  if (letter <= 0.0) return std::nullopt;
  std::vector<bool> figure(parts.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Component& c = parts[i];
    const double w = c.x1 - c.x0, h = c.y1 - c.y0;
    figure[i] = w > FIGURE_MIN_LETTERS * letter && h > FIGURE_MIN_LETTERS * letter &&
                static_cast<double>(c.ink) < FIGURE_MAX_DENSITY * w * h;
    any = any || figure[i];
  }
  if (!any) return std::nullopt;
  GrayImage out = image;
  const auto paper = static_cast<std::uint8_t>(paper_level(image));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!figure[static_cast<std::size_t>(component_of[i])]) continue;
    const Run& r = runs[i];
    const int x0 = std::max(0, r.x0 - FIGURE_FRINGE), x1 = std::min(image.width, r.x1 + FIGURE_FRINGE);
    for (int y = std::max(0, r.y - FIGURE_FRINGE); y <= std::min(image.height - 1, r.y + FIGURE_FRINGE); ++y) {
      std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
      // Paper, not white: white strokes on grey paper are a figure still.
      std::fill(row + x0, row + x1, paper);
    }
  }
  return out;
}

std::optional<PassedOver> passed_over(const GrayImage& image, const std::vector<PixelBox>& read, double dpi) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return std::nullopt;
  }
  const std::optional<int> level = ink_level(image);
  if (!level) return std::nullopt;
  const std::vector<Run> runs = ink_runs(image, *level);
  std::vector<int> component_of;
  const std::vector<Component> parts = components(runs, component_of);
  const double letter = letter_height(parts, dpi);
  if (letter <= 0.0) return std::nullopt;
  const auto touches = [](const Component& c, const PixelBox& b) {
    return c.x0 < b.x1 && b.x0 < c.x1 && c.y0 < b.y1 && b.y0 < c.y1;
  };
  std::vector<Component> left;
  for (const Component& c : parts) {
    const double h = c.y1 - c.y0;
    if (h < LEFT_MIN_LETTER * letter || h > LEFT_MAX_LETTER * letter) continue;
    if (std::ranges::none_of(read, [&](const PixelBox& b) { return touches(c, b); })) left.push_back(c);
  }
  if (left.empty()) return std::nullopt;

  std::ranges::sort(left, {}, &Component::x0);
  std::vector<int> parent(left.size());
  std::iota(parent.begin(), parent.end(), 0);
  const double gap = LEFT_JOIN * letter;
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = i + 1; j < left.size() && left[j].x0 <= left[i].x1 + gap; ++j) {
      const int shared = std::min(left[i].y1, left[j].y1) - std::max(left[i].y0, left[j].y0);
      if (shared < 0.3 * std::min(left[i].y1 - left[i].y0, left[j].y1 - left[j].y0)) continue;
      const int a = find(parent, static_cast<int>(i)), b = find(parent, static_cast<int>(j));
      if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  std::vector<PixelBox> pieces;
  std::vector<int> piece_of(left.size(), -1);
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto root = static_cast<std::size_t>(find(parent, static_cast<int>(i)));
    if (piece_of[root] < 0) {
      piece_of[root] = static_cast<int>(pieces.size());
      pieces.push_back({left[i].x0, left[i].y0, left[i].x1, left[i].y1});
    }
    PixelBox& p = pieces[static_cast<std::size_t>(piece_of[root])];
    p = {std::min(p.x0, left[i].x0), std::min(p.y0, left[i].y0), std::max(p.x1, left[i].x1), std::max(p.y1, left[i].y1)};
  }

  PassedOver out{image, {}};
  std::ranges::fill(out.image.pixels, static_cast<std::uint8_t>(paper_level(image)));
  const auto margin = static_cast<int>(std::lround(letter / 2.0));
  for (PixelBox p : pieces) {
    p = {std::max(0, p.x0 - margin), std::max(0, p.y0 - margin), std::min(image.width, p.x1 + margin),
         std::min(image.height, p.y1 + margin)};
    for (int y = p.y0; y < p.y1; ++y) {
      const auto row = static_cast<std::ptrdiff_t>(y) * image.width;
      std::copy(image.pixels.begin() + row + p.x0, image.pixels.begin() + row + p.x1,
                out.image.pixels.begin() + row + p.x0);
    }
    out.pieces.push_back(p);
  }
  std::ranges::sort(out.pieces, [](const PixelBox& a, const PixelBox& b) {
    return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  return out;
}

}  // namespace qd::engine
