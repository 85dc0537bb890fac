#pragma once
// Edits of a loaded page that take its text or some of its paths away before
// it is rendered, and the opacity given to some paths at each render.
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

// PDFium draws a path that is filled and stroked with a translucent stroke
// through two layers of four bytes a pixel, each as large as the path's whole
// box at the render's scale, however little of it the page shows. Past its
// bitmap limit it then draws nothing of the path; short of it, a path reaching
// far off the page costs gigabytes. A stroke whose layers would take more than
// this is drawn opaque, which PDFium draws straight onto the page.
inline constexpr double MAX_OUTLINE_LAYER_BYTES = 512.0 * 1024 * 1024;

// A path object whose opacity each render sets: one narrower than THIN_LIMIT,
// or one filled and stroked with a translucent stroke. Its colours are kept as
// read from the file, so that each render scales the original opacity, never
// a scaled one.
struct RetouchedPath {
  pdfium::FPDF_PAGEOBJECT handle = nullptr;
  std::optional<double> stroke_width;  // points on the page, when stroked and thin
  std::optional<double> fill_width;    // the bounds' narrower extent, when filled and thin
  std::optional<Box> layer;            // the bounds, stroke included, when filled and stroked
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

// The bytes of PDFium's two layers for a path whose bounds (stroke included)
// are `box`, rendered at `scale` pixels per point.
double outline_layer_bytes(const Box& box, double scale);

// The page's retouched paths, in object order; built on first use and kept.
std::vector<RetouchedPath>& retouched_paths(Page& page);

// Sets the retouched paths' alphas for a render at `scale` pixels per point
// and records, as the page's render problems, each translucent stroke that
// is drawn opaque. The caller holds detail::lock(); get_pixmap calls it before
// every render.
void prepare_retouched(Page& page, double scale);

}  // namespace detail

}  // namespace qd::pdf
