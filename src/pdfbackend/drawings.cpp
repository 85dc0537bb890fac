// Drawing records of a page and the resolution of their fill colours.
#include "pdfbackend/drawings.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"

namespace qd::pdf {

namespace detail {

// The search starts at the first object whose left edge lies within NEAREST_PATH_MAX of the
// record's left edge, and stops once left edges pass that range.
std::optional<std::size_t> nearest_path(const PathObjects& paths, const Box& box) {
  // A record whose left edge is not finite has no box to compare, so no object can match it.
  if (!std::isfinite(box[0])) return std::nullopt;
  // An error under the limit needs the left edges within the limit of each
  // other, so only that slice of the sorted objects can win.
  const auto& order = paths.by_left;
  auto it = std::lower_bound(order.begin(), order.end(), box[0] - NEAREST_PATH_MAX,
                             [&](std::size_t i, double x) { return (*paths.objects[i].box)[0] < x; });
  std::optional<std::size_t> best;
  // Starting at the limit with a strict comparison means an error exactly equal to
  // NEAREST_PATH_MAX is never taken.
  double best_error = NEAREST_PATH_MAX;
  for (; it != order.end() && (*paths.objects[*it].box)[0] <= box[0] + NEAREST_PATH_MAX; ++it) {
    const Box& b = *paths.objects[*it].box;
    const double error =
        std::abs(b[0] - box[0]) + std::abs(b[1] - box[1]) + std::abs(b[2] - box[2]) + std::abs(b[3] - box[3]);
    // The slice runs in left-edge order, not flattened order, so on a tie the lower object index
    // wins; with errors of 1.0 for objects 5 and 2, object 2 is kept.
    if (error < best_error || (error == best_error && best && *it < *best)) {
      best_error = error;
      best = *it;
    }
  }
  return best;
}

std::vector<DrawingItem> path_items(const std::string& kinds, const std::vector<double>& points) {
  std::vector<DrawingItem> items;
  items.reserve(kinds.size());
  std::size_t cursor = 0;  // index of the next point's x
  for (char kind : kinds) {
    // A curve needs eight doubles and a line four, so kinds "lc" over twelve doubles give a line
    // from values 0–3 and a curve from values 4–11.
    const std::size_t n = kind == 'c' ? 4 : 2;
    if (cursor + 2 * n > points.size()) break;
    // Any kind other than 'c' is read as a line.
    DrawingItem item{kind == 'c' ? 'c' : 'l', {}};
    for (std::size_t k = 0; k < n; ++k, cursor += 2) item.points.emplace_back(points[cursor], points[cursor + 1]);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace detail

namespace {

// Takes the low 24 bits as 0xRRGGBB, so 0xFF8000 gives about (1.0, 0.502, 0.0).
Rgb to_rgb(std::uint32_t c) {
  return {static_cast<double>((c >> 16) & 0xFF) / 255.0, static_cast<double>((c >> 8) & 0xFF) / 255.0,
          static_cast<double>(c & 0xFF) / 255.0};
}

}  // namespace

std::optional<Rgb> Drawing::fill(Page& page) const {
  // fill_ nests optionals so that a resolved "no fill" is kept apart from "not yet resolved".
  if (!fill_) {
    if (type == "s") {
      fill_.emplace(std::nullopt);
    } else {
      // The index is only meaningful in the parse result the drawing came from, so a drawing from
      // another page or an older parse result is refused.
      if (page.parsed().shared != parsed) throw std::invalid_argument("the drawing is not of " + page.describe());
      fill_.emplace(page.path_fill(index));
    }
  }
  return *fill_;
}

const std::vector<DrawingItem>& Drawing::items() const {
  if (!items_) {
    const PathRecord& path = parsed->paths.at(index);
    items_ = detail::path_items(path.kinds, path.points);
  }
  return *items_;
}

std::vector<Drawing> Page::get_drawings() {
  const std::shared_ptr<const Parsed>& shared = parsed().shared;
  std::vector<Drawing> out;
  out.reserve(shared->paths.size());
  for (std::size_t i = 0; i < shared->paths.size(); ++i) {
    const PathRecord& path = shared->paths[i];
    Drawing d;
    d.rect = Rect(path.box);
    d.type = path.filled ? (path.stroked ? "fs" : "f") : "s";
    d.parsed = shared;
    d.index = i;
    out.push_back(std::move(d));
  }
  return out;
}

// The list is built once under the layer lock and reused until it is reset together with objects_.
const detail::PathObjects& Page::path_objects() {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  if (path_objects_) return *path_objects_;
  detail::PathObjects paths;
  for (const PageObject& object : objects()) {
    if (object.kind == pdfium::FPDF_PAGEOBJ_PATH) paths.objects.push_back({object.handle, std::nullopt});
  }
  // Matched by position when the counts agree; boxes are needed only otherwise.
  if (paths.objects.size() != parsed().paths().size()) {
    std::size_t i = 0;
    for (const PageObject& object : objects()) {
      if (object.kind != pdfium::FPDF_PAGEOBJ_PATH) continue;
      if (auto b = detail::bounds(object)) {
        // Moves PDF user-space bounds into page coordinates with y measured down from the box top;
        // with a box top of 792, an object top of 700 becomes y 92.
        const Box box{(*b)[0] - box_[0], box_[3] - (*b)[3], (*b)[2] - box_[0], box_[3] - (*b)[1]};
        // Objects without finite bounds keep no box and stay out of by_left, so the box search
        // never picks them.
        if (std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); })) {
          paths.objects[i].box = box;
          paths.by_left.push_back(i);
        }
      }
      ++i;
    }
    // A stable sort keeps objects with equal left edges in flattened order.
    std::stable_sort(paths.by_left.begin(), paths.by_left.end(), [&](std::size_t a, std::size_t b) {
      return (*paths.objects[a].box)[0] < (*paths.objects[b].box)[0];
    });
  }
  path_objects_ = std::move(paths);
  return *path_objects_;
}

Rgb Page::path_fill(std::size_t index) {
  const PageParse& p = parsed();
  const PathRecord& path = p.paths().at(index);
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  // The colour is cached in the shared path record, so every page using this parse result reuses
  // it.
  if (path.fill_rgb) return to_rgb(*path.fill_rgb);
  std::optional<std::uint32_t> color;
  if (handle_) {
    const detail::PathObjects& paths = path_objects();
    std::optional<std::size_t> match;
    // With equal counts, path records and path objects are paired by position.
    if (paths.objects.size() == p.paths().size()) {
      match = index;
    } else {
      match = detail::nearest_path(paths, path.box);
    }
    if (match) color = detail::fill_rgba(paths.objects[*match].handle).color;
  }
  // Without an open PDFium page or a matched object, the colour comes from the content's colour
  // space and components.
  if (!color) color = detail::fallback_rgb(&path.ncs, path.ncolor);
  path.fill_rgb = color;
  return to_rgb(*color);
}

}  // namespace qd::pdf
