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

// The image's ink as runs and the marks they make, with the height of its
// letters; none when the image is malformed or shows no ink or no letters.
struct Marks {
  std::vector<Run> runs;
  std::vector<int> component_of;  // each run's mark
  std::vector<Component> parts;
  double letter = 0.0;
};

std::optional<Marks> marks_of(const GrayImage& image, double dpi) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    return std::nullopt;
  }
  const std::optional<int> level = ink_level(image);
  if (!level) return std::nullopt;
  Marks out;
  out.runs = ink_runs(image, *level);
  out.parts = components(out.runs, out.component_of);
  out.letter = letter_height(out.parts, dpi);
  if (out.letter <= 0.0) return std::nullopt;
  return out;
}

// Groups of boxes joined side by side (`across`: along a row, sharing a
// third of their height; else along a column, sharing a third of their width)
// where no more than `gap` apart; each group as indices into `boxes`.
std::vector<std::vector<std::size_t>> joined(const std::vector<PixelBox>& boxes, bool across, double gap) {
  const auto lo = [&](const PixelBox& b) { return across ? b.x0 : b.y0; };
  const auto hi = [&](const PixelBox& b) { return across ? b.x1 : b.y1; };
  const auto side_lo = [&](const PixelBox& b) { return across ? b.y0 : b.x0; };
  const auto side_hi = [&](const PixelBox& b) { return across ? b.y1 : b.x1; };
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, {}, [&](std::size_t i) { return lo(boxes[i]); });
  std::vector<int> parent(boxes.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t m = 0; m < order.size(); ++m) {
    const PixelBox& a = boxes[order[m]];
    for (std::size_t k = m + 1; k < order.size() && lo(boxes[order[k]]) <= hi(a) + gap; ++k) {
      const PixelBox& b = boxes[order[k]];
      const int shared = std::min(side_hi(a), side_hi(b)) - std::max(side_lo(a), side_lo(b));
      if (shared < 0.3 * std::min(side_hi(a) - side_lo(a), side_hi(b) - side_lo(b))) continue;
      const int x = find(parent, static_cast<int>(order[m])), y = find(parent, static_cast<int>(order[k]));
      if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
    }
  }
  std::vector<std::vector<std::size_t>> groups;
  std::vector<int> group_of(boxes.size(), -1);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto root = static_cast<std::size_t>(find(parent, static_cast<int>(i)));
    if (group_of[root] < 0) {
      group_of[root] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(group_of[root])].push_back(i);
  }
  return groups;
}

// Each group's box.
std::vector<PixelBox> boxes_of(const std::vector<std::vector<std::size_t>>& groups, const std::vector<PixelBox>& boxes) {
  std::vector<PixelBox> out;
  for (const std::vector<std::size_t>& group : groups) {
    PixelBox box = boxes[group.front()];
    for (const std::size_t i : group) {
      const PixelBox& b = boxes[i];
      box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1), std::max(box.y1, b.y1)};
    }
    out.push_back(box);
  }
  return out;
}

}  // namespace

std::optional<GrayImage> without_figures(const GrayImage& image, double dpi) {
  const std::optional<Marks> marks = marks_of(image, dpi);
  if (!marks) return std::nullopt;
  const auto& [runs, component_of, parts, letter] = *marks;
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
  const std::optional<Marks> found = marks_of(image, dpi);
  if (!found) return std::nullopt;
  const std::vector<Component>& parts = found->parts;
  const double letter = found->letter;
  // Marks sized like letters and left unread; turned text, blurred, runs
  // together into one tall mark a letter wide.
  const auto letter_sized = [&](double size) { return size >= LEFT_MIN_LETTER * letter && size <= LEFT_MAX_LETTER * letter; };
  std::vector<PixelBox> marks;
  for (const Component& c : parts) {
    const PixelBox mark{c.x0, c.y0, c.x1, c.y1};
    const double h = c.y1 - c.y0, w = c.x1 - c.x0;
    const bool turned_run = letter_sized(w) && h >= TURNED_RATIO * w && h <= TURNED_MAX_LETTERS * letter;
    if (!letter_sized(h) && !turned_run) continue;
    if (std::ranges::none_of(read, [&](const PixelBox& b) { return overlap(mark, b); })) marks.push_back(mark);
  }
  if (marks.empty()) return std::nullopt;

  // Letters side by side make pieces of lines. A turned line's letters, one
  // above another, each make a row no wider than a letter is high, and their
  // column stands tall: a line read up the page (a chart's axis title).
  const double gap = LEFT_JOIN * letter;
  const auto tall = [](const PixelBox& b) { return b.y1 - b.y0 >= TURNED_RATIO * (b.x1 - b.x0); };
  std::vector<PassedOver::Piece> pieces;
  std::vector<PixelBox> upright;
  for (const PixelBox& row : boxes_of(joined(marks, true, gap), marks)) {
    if (row.x1 - row.x0 <= TURNED_MAX_WIDTH * letter) {
      upright.push_back(row);
    } else {
      pieces.push_back({row, false});
    }
  }
  for (const std::vector<std::size_t>& column : joined(upright, false, gap)) {
    const PixelBox box = boxes_of({column}, upright).front();
    if (tall(box)) {
      pieces.push_back({box, true});
    } else {
      for (const std::size_t i : column) pieces.push_back({upright[i], false});
    }
  }

  PassedOver out{image, {}};
  std::ranges::fill(out.image.pixels, static_cast<std::uint8_t>(paper_level(image)));
  const auto margin = static_cast<int>(std::lround(letter / 2.0));
  for (PassedOver::Piece piece : pieces) {
    PixelBox& p = piece.box;
    p = {std::max(0, p.x0 - margin), std::max(0, p.y0 - margin), std::min(image.width, p.x1 + margin),
         std::min(image.height, p.y1 + margin)};
    for (int y = p.y0; y < p.y1; ++y) {
      const auto row = static_cast<std::ptrdiff_t>(y) * image.width;
      std::copy(image.pixels.begin() + row + p.x0, image.pixels.begin() + row + p.x1,
                out.image.pixels.begin() + row + p.x0);
    }
    out.pieces.push_back(piece);
  }
  std::ranges::sort(out.pieces, [](const PassedOver::Piece& a, const PassedOver::Piece& b) {
    return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
  });
  return out;
}

GrayImage turned_upright(const GrayImage& image, const PixelBox& box) {
  const PixelBox b{std::clamp(box.x0, 0, image.width), std::clamp(box.y0, 0, image.height),
                   std::clamp(box.x1, 0, image.width), std::clamp(box.y1, 0, image.height)};
  GrayImage out;
  out.width = std::max(0, b.y1 - b.y0);
  out.height = std::max(0, b.x1 - b.x0);
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // The box's left column becomes the top row, read from its foot up.
      const int from_x = b.x0 + y, from_y = b.y1 - 1 - x;
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
          image.pixels[static_cast<std::size_t>(from_y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(from_x)];
    }
  }
  return out;
}

PixelBox box_before_turn(const PixelBox& turned, const PixelBox& box) {
  return {box.x0 + turned.y0, box.y1 - turned.x1, box.x0 + turned.y1, box.y1 - turned.x0};
}

}  // namespace qd::engine
