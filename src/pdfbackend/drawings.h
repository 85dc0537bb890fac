#pragma once
// The vector paths of a page as drawing records: box and kind at once, fill
// colour and segments only when asked, since most callers only count drawings
// or test their boxes.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdfbackend/geometry.h"
#include "pdfbackend/pdfium_api.h"

namespace qd::pdf {

class Page;
struct Parsed;

// r, g, b from 0.0 to 1.0.
using Rgb = std::array<double, 3>;

// One segment of a path, in page coordinates.
struct DrawingItem {
  char kind = 'l';            // 'l' a line, 'c' a cubic curve
  std::vector<Point> points;  // a line: start, end; a curve: start, two controls, end
};

// One painted path of a page, in content order.
struct Drawing {
  Rect rect;         // the box of all its points, control points included
  std::string type;  // "fs" filled and stroked, "f" only filled, "s" otherwise

  // The fill colour; none for a path that is not filled. `page` is the page
  // the drawing came from. Resolved on the first call, then kept.
  std::optional<Rgb> fill(Page& page) const;
  // The segments in order. Built on the first call, then kept.
  const std::vector<DrawingItem>& items() const;

  // The parse result holding the path record, and the record's index in it.
  std::shared_ptr<const Parsed> parsed;
  std::size_t index = 0;

 private:
  mutable std::optional<std::optional<Rgb>> fill_;
  mutable std::optional<std::vector<DrawingItem>> items_;
};

namespace detail {

// A PDFium path object of a page with its bounds in page coordinates, kept
// only when the path records must be matched to objects by their boxes.
struct PathObject {
  pdfium::FPDF_PAGEOBJECT handle = nullptr;
  std::optional<Box> box;
};

// The page's PDFium path objects in flattened order, with the order of those
// that have bounds sorted by their left edge, for the nearest-box search.
struct PathObjects {
  std::vector<PathObject> objects;
  std::vector<std::size_t> by_left;
};

// Path objects farther than this (the sum of the four edge differences, in
// points) from a path record's box are not taken as that path.
inline constexpr double NEAREST_PATH_MAX = 2.0;

// The first object, in flattened order, whose box differs least from `box`,
// when that difference is under NEAREST_PATH_MAX.
std::optional<std::size_t> nearest_path(const PathObjects& paths, const Box& box);

// The segments of a path record: a line takes the next two points, a curve the
// next four; a record short of points ends where they run out.
std::vector<DrawingItem> path_items(const std::string& kinds, const std::vector<double>& points);

}  // namespace detail

}  // namespace qd::pdf
