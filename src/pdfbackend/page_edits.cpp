// Text and paths taken off a loaded page, and path opacity per render.
#include "pdfbackend/page_edits.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/pdfium_loader.h"

namespace qd::pdf {

namespace detail {

namespace {

// Both in PDF user space as (left, bottom, right, top). Rectangles that only
// share an edge do not overlap: a neighbouring word's box must not take a
// text object with it.
bool overlaps(const Box& object, const Box& rect) {
  return object[0] < rect[2] && rect[0] < object[2] && object[1] < rect[3] && rect[1] < object[3];
}

// Edges may coincide: a glyph outline fills its padded box at most.
bool inside(const Box& object, const Box& rect) {
  return rect[0] <= object[0] && object[2] <= rect[2] && rect[1] <= object[1] && object[3] <= rect[3];
}

std::vector<Box> to_pdf_all(const Box& page_box, const std::vector<Rect>& rects) {
  std::vector<Box> out;
  out.reserve(rects.size());
  for (const Rect& r : rects) out.push_back(to_pdf(page_box, r));
  return out;
}

// Sets one colour channel's alpha when the render scale asks for another one
// than PDFium holds.
void apply_alpha(pdfium::FPDFPageObj_SetColor_t setter, pdfium::FPDF_PAGEOBJECT handle, std::uint32_t rgb,
                 int alpha, std::optional<int>& last) {
  if (last == alpha) return;
  if (setter(handle, (rgb >> 16) & 0xFFu, (rgb >> 8) & 0xFFu, rgb & 0xFFu, static_cast<unsigned int>(alpha))) {
    last = alpha;
  }
}

}  // namespace

Box to_pdf(const Box& page_box, const Rect& rect) {
  const double left = page_box[0], top = page_box[3];
  return {rect.x0 + left, top - rect.y1, rect.x1 + left, top - rect.y0};
}

int thin_alpha(double opacity, double pixels, double floor) {
  const double factor = pixels < 1.0 ? std::max(pixels, floor) : 1.0;
  return static_cast<int>(std::clamp(std::nearbyint(opacity * factor * 255.0), 0.0, 255.0));
}

double outline_layer_bytes(const Box& box, double scale) {
  // PDFium takes the outer whole pixels of the box.
  const double w = std::ceil(std::abs(box[2] - box[0]) * scale) + 1.0;
  const double h = std::ceil(std::abs(box[3] - box[1]) * scale) + 1.0;
  return 2.0 * 4.0 * w * h;
}

std::vector<RetouchedPath>& retouched_paths(Page& page) {
  std::lock_guard<std::recursive_mutex> guard(lock());
  if (page.retouched_) return *page.retouched_;
  const pdfium::Api& api = pdfium::api();
  std::vector<RetouchedPath> list;
  for (const PageObject& object : page.objects()) {
    if (object.kind != pdfium::FPDF_PAGEOBJ_PATH) continue;
    int fill_mode = 0;
    pdfium::FPDF_BOOL stroked = 0;
    if (!api.FPDFPath_GetDrawMode(object.handle, &fill_mode, &stroked)) continue;
    const bool filled = fill_mode != pdfium::FPDF_FILLMODE_NONE;
    const std::optional<Box> b = bounds(object);

    std::optional<double> stroke_width;
    float width = 0;
    if (stroked && api.FPDFPageObj_GetStrokeWidth(object.handle, &width)) {
      pdfium::FS_MATRIX own{};
      const Matrix m = api.FPDFPageObj_GetMatrix(object.handle, &own)
                           ? mat_mul(Matrix{own.a, own.b, own.c, own.d, own.e, own.f}, object.matrix)
                           : object.matrix;
      const double on_page = std::max(0.0, static_cast<double>(width)) * std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2]));
      if (on_page < THIN_LIMIT) stroke_width = on_page;
    }

    std::optional<double> fill_width;
    if (filled && b) {
      const double extent = std::min((*b)[2] - (*b)[0], (*b)[3] - (*b)[1]);
      // Stroked wider (or with a width PDFium cannot tell), the path is no
      // hairline however narrow its fill.
      if (extent < THIN_LIMIT && !(stroked && !stroke_width)) fill_width = extent;
    }

    const ObjectColor stroke = stroke_rgba(object.handle);
    std::optional<Box> layer;
    if (filled && stroked && b) layer = b;
    // A filled and stroked path only needs watching when some render may
    // make its stroke translucent.
    const bool translucent = layer && (stroke_width || stroke.opacity < 1.0);
    if (!stroke_width && !fill_width && !translucent) continue;
    list.push_back(RetouchedPath{object.handle, stroke_width, fill_width, layer, fill_rgba(object.handle), stroke,
                                 std::nullopt, std::nullopt});
  }
  page.retouched_ = std::move(list);
  return *page.retouched_;
}

void prepare_retouched(Page& page, double scale) {
  std::lock_guard<std::recursive_mutex> guard(lock());
  if (page.retouched_scale_ == scale) return;
  const pdfium::Api& api = pdfium::api();
  page.render_problems_.clear();
  int made_opaque = 0;
  double largest = 0.0;
  for (RetouchedPath& path : retouched_paths(page)) {
    if (path.stroke.color && (path.stroke_width || path.layer)) {
      const int as_filed = thin_alpha(path.stroke.opacity, 1.0, 1.0);
      int alpha = path.stroke_width ? thin_alpha(path.stroke.opacity, *path.stroke_width * scale, THIN_STROKE_FLOOR)
                                    : as_filed;
      if (alpha < 255 && path.layer) {
        const double bytes = outline_layer_bytes(*path.layer, scale);
        if (bytes > MAX_OUTLINE_LAYER_BYTES) {
          // A hairline merely stays as the file draws it; a stroke the file
          // makes translucent changes, which the conversion reports.
          if (as_filed < 255) {
            ++made_opaque;
            largest = std::max(largest, bytes);
          }
          alpha = 255;
        }
      }
      // A path whose alpha stays what the file gives is left alone: setting
      // it would put its colour into DeviceRGB for nothing.
      if (!path.last_stroke_alpha && alpha == as_filed) path.last_stroke_alpha = alpha;
      apply_alpha(api.FPDFPageObj_SetStrokeColor, path.handle, *path.stroke.color, alpha, path.last_stroke_alpha);
    }
    if (path.fill_width && path.fill.color) {
      const int alpha = thin_alpha(path.fill.opacity, *path.fill_width * scale, THIN_FILL_FLOOR);
      if (!path.last_fill_alpha && alpha == thin_alpha(path.fill.opacity, 1.0, 1.0)) path.last_fill_alpha = alpha;
      apply_alpha(api.FPDFPageObj_SetFillColor, path.handle, *path.fill.color, alpha, path.last_fill_alpha);
    }
  }
  if (made_opaque > 0) {
    page.render_problems_.push_back(
        std::to_string(made_opaque) + " translucent outline(s) reaching far beyond the page drawn opaque - drawn "
        "translucent the largest would take " + std::to_string(static_cast<long long>(largest / (1024.0 * 1024.0))) +
        " MiB");
  }
  page.retouched_scale_ = scale;
}

}  // namespace detail

int Page::hide_text() {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  const pdfium::Api& api = pdfium::api();
  int count = 0;
  for (const PageObject& object : objects()) {
    if (object.kind != pdfium::FPDF_PAGEOBJ_TEXT) continue;
    if (api.FPDFTextObj_SetTextRenderMode(object.handle, pdfium::FPDF_TEXTRENDERMODE_INVISIBLE)) ++count;
  }
  hidden_ = true;
  invalidate();
  return count;
}

int Page::remove_text(const std::optional<std::vector<Rect>>& rects) {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  // The runs are paired with the text objects by their bounds and count, which
  // must be read before anything is switched off.
  PageParse& p = parsed();
  const std::vector<Box> areas = rects ? detail::to_pdf_all(box_, *rects) : std::vector<Box>{};
  const pdfium::Api& api = pdfium::api();
  std::unordered_set<const void*> removed;
  for (const PageObject& object : objects()) {
    if (object.kind != pdfium::FPDF_PAGEOBJ_TEXT) continue;
    if (rects) {
      const std::optional<Box> b = detail::bounds(object);
      if (!b) continue;
      if (std::none_of(areas.begin(), areas.end(), [&](const Box& a) { return detail::overlaps(*b, a); })) continue;
    }
    if (api.FPDFPageObj_SetIsActive(object.handle, 0)) removed.insert(object.handle);
  }

  const bool paired = mapped_.value_or(false);
  if (paired) {
    for (Run& run : p.runs) {
      if (run.obj && removed.contains(run.obj)) run.alive = false;
    }
  } else if (!rects) {
    // Unpaired runs cannot tell which objects went, so after removing all
    // the text the page's text is taken for gone.
    removed_all_text_ = true;
    for (Run& run : p.runs) run.alive = false;
  }
  invalidate();

  if (!paired && !rects) return 0;
  int remaining = 0;
  for (const Run& run : p.runs) {
    if (run.alive) remaining += run.nglyphs;
  }
  return remaining;
}

int Page::remove_paths(const std::vector<Rect>& rects, bool covered) {
  if (rects.empty()) return 0;
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  const std::vector<Box> areas = detail::to_pdf_all(box_, rects);
  const pdfium::Api& api = pdfium::api();
  int count = 0;
  for (const PageObject& object : objects()) {
    if (object.kind != pdfium::FPDF_PAGEOBJ_PATH) continue;
    const std::optional<Box> b = detail::bounds(object);
    if (!b) continue;
    const bool hit = std::any_of(areas.begin(), areas.end(), [&](const Box& a) {
      return covered ? detail::inside(*b, a) : detail::overlaps(*b, a);
    });
    if (hit && api.FPDFPageObj_SetIsActive(object.handle, 0)) ++count;
  }
  return count;
}

}  // namespace qd::pdf
