#pragma once
// Edits of a loaded page that take its text or some of its paths away before
// it is rendered, and the opacity given to hairlines at each render.
//
// The edits act on PDFium's objects in memory only: neither the file nor the
// page's content streams change, and a page loaded again shows everything.
// They are one-way; nothing switches an object back on.
//
// The edit operations themselves are members of Page (document.h):
// hide_text, remove_text and remove_paths.
#include <optional>
#include <vector>

#include "pdfbackend/geometry.h"
#include "pdfbackend/page_objects.h"
#include "pdfbackend/pdfium_api.h"

namespace qd::pdf {

class Page;

// Lowest opacity factors: a hairline keeps at least this share of its opacity
// however thin it is in pixels, so that it never vanishes from a render.
inline constexpr double THIN_STROKE_FLOOR = 0.2;
inline constexpr double THIN_FILL_FLOOR = 0.02;
// Strokes and fills narrower than this many points are candidates for thinning.
inline constexpr double THIN_LIMIT = 2.0;

// A path object narrower than THIN_LIMIT, with its colours as read from the
// file, so that each render scales the original opacity, never a scaled one.
struct ThinPath {
  pdfium::FPDF_PAGEOBJECT handle = nullptr;
  std::optional<double> stroke_width;  // points on the page, when stroked and thin
  std::optional<double> fill_width;    // the bounds' narrower extent, when filled and thin
  ObjectColor fill;
  ObjectColor stroke;
  // The 8-bit alphas last handed to PDFium; none until one was set.
  std::optional<int> last_stroke_alpha;
  std::optional<int> last_fill_alpha;
};

namespace detail {

// A rectangle in page coordinates (unrotated, y down) in PDF user space, given
// the page box (left, bottom, right, top): (x0 + L, T - y1, x1 + L, T - y0).
Box to_pdf(const Box& page_box, const Rect& rect);

// The 8-bit alpha of a thin path drawn `pixels` wide: the opacity scaled by
// the width when it is under one pixel, never by less than `floor`.
int thin_alpha(double opacity, double pixels, double floor);

// The page's thin paths, in object order; built on first use and kept.
std::vector<ThinPath>& thin_paths(Page& page);

// Sets the thin paths' alphas for a render at `scale` pixels per point. The
// caller holds detail::lock(); get_pixmap calls it before every render.
void prepare_thin(Page& page, double scale);

}  // namespace detail

}  // namespace qd::pdf
