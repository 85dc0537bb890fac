#include "engine/background.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/log.h"
#include "text/text.h"

namespace qd::engine {

namespace pdf = qd::pdf;

namespace {

using qd::text::is_space;

bool blank(const std::string& text) {
  const std::u32string u = qd::text::utf8_to_u32(text);
  return std::all_of(u.begin(), u.end(), is_space);
}

// Code points of the text without the white space at either end.
int trimmed_length(const std::string& text) {
  const std::u32string u = qd::text::utf8_to_u32(text);
  auto first = std::find_if_not(u.begin(), u.end(), is_space);
  auto last = std::find_if_not(u.rbegin(), u.rend(), is_space).base();
  return first < last ? static_cast<int>(last - first) : 0;
}

// Columns [begin, end) and rows [begin, end) of a raster.
struct Window {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// trunc() of a coordinate in pixels, kept inside int for boxes far off the page.
int pixel(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9)); }

Window window_of(const pdf::Rect& r, double s, int width, int height, int grow_before, int grow_after) {
  return Window{std::max(0, pixel(r.x0 * s) - grow_before), std::min(width, pixel(r.x1 * s) + grow_after),
                std::max(0, pixel(r.y0 * s) - grow_before), std::min(height, pixel(r.y1 * s) + grow_after)};
}

std::int64_t ink_in_window(const pdf::Pixmap& pm, const Window& w) {
  const std::size_t stride = static_cast<std::size_t>(pm.stride);
  double sum[3] = {0, 0, 0};
  for (int y = w.y0; y < w.y1; ++y) {
    const std::uint8_t* row = pm.samples.data() + static_cast<std::size_t>(y) * stride;
    for (int x = w.x0; x < w.x1; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += row[x * 3 + c];
    }
  }
  const double n = static_cast<double>(w.x1 - w.x0) * static_cast<double>(w.y1 - w.y0);
  const double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
  std::int64_t count = 0;
  for (int y = w.y0; y < w.y1; ++y) {
    const std::uint8_t* row = pm.samples.data() + static_cast<std::size_t>(y) * stride;
    for (int x = w.x0; x < w.x1; ++x) {
      const std::uint8_t* p = row + x * 3;
      const double deviation = std::abs(p[0] - mean[0]) + std::abs(p[1] - mean[1]) + std::abs(p[2] - mean[2]);
      if (deviation > INK_DEVIATION) ++count;
    }
  }
  return count;
}

bool gone(std::int64_t ink, std::int64_t before, double quiet) {
  return static_cast<double>(ink) <= SUCCESS_RATIO * static_cast<double>(before) ||
         static_cast<double>(ink) <= quiet;
}

}  // namespace

namespace detail {

std::int64_t ink_in_boxes(pdf::Page& page, const std::vector<pdf::Rect>& boxes, const LogSink& log, double dpi) {
  if (boxes.empty()) return 0;
  pdf::Pixmap pm;
  try {
    pm = page.get_pixmap(pdf::RenderOptions{dpi, true, std::nullopt});
  } catch (const std::exception& e) {
    log.warning(page_warning(page.number() + 1, std::string("the page could not be rendered to measure its text (") +
                                                    e.what() + ") - its text taken as painting nothing"));
    return 0;
  }
  const double s = dpi / 72.0;
  std::int64_t total = 0;
  for (const pdf::Rect& box : boxes) {
    const Window w = window_of(page.displayed(box), s, pm.width, pm.height, 0, 1);
    if (!w.empty()) total += ink_in_window(pm, w);
  }
  return total;
}

pdf::Pixmap render_np(pdf::Page& page, double dpi) {
  // The layer's rasters are already rows of packed RGB without padding.
  return page.get_pixmap(pdf::RenderOptions{dpi, false, std::nullopt});
}

std::string residual(std::int64_t before, std::int64_t remaining) {
  return "residual " + std::to_string(remaining * 100 / std::max<std::int64_t>(1, before)) + "%";
}

}  // namespace detail

int strip_text_fast(pdf::Page& page) { return page.hide_text(); }

std::vector<pdf::Rect> glyph_boxes(pdf::Page& page, double pad) {
  std::shared_ptr<const pdf::TextPage> text;
  try {
    text = page.text_page(pdf::TextDetail::spans);
  } catch (const std::exception&) {
    // No text read, so no text lines to clear: the page's lines came from this text.
    return {};
  }
  const auto [width, height] = page.unrotated();
  const pdf::Rect area(0, 0, width, height);
  std::vector<pdf::Rect> boxes;
  for (const pdf::TextBlock& block : text->blocks) {
    if (block.type != pdf::BlockType::text) continue;
    for (const pdf::TextLine& line : block.lines) {
      for (const pdf::TextSpan& span : line.spans) {
        if (span.text.empty() || blank(span.text)) continue;
        const pdf::Rect r(span.bbox);
        if (r.is_empty() || r.is_infinite()) continue;
        boxes.push_back(pdf::Rect(r.x0 - pad, r.y0 - pad, r.x1 + pad, r.y1 + pad) & area);
      }
    }
  }
  return boxes;
}

StripOutcome strip_text_verified(pdf::Page& page, const LogSink& log, bool verbose) {
  const std::vector<pdf::Rect> boxes = glyph_boxes(page);
  if (boxes.empty()) return {true, "no-text"};

  // In pixels of the ink renders; a box cut to nothing still weighs one.
  const double s = INK_CHECK_DPI / 72.0;
  double area = 0;
  for (const pdf::Rect& b : boxes) area += std::max(1.0, b.width() * s) * std::max(1.0, b.height() * s);
  const double quiet = QUIET_FRACTION * area;

  const std::int64_t before = detail::ink_in_boxes(page, boxes, log);
  if (static_cast<double>(before) <= quiet) return {true, "already-clean"};

  try {
    strip_text_fast(page);
  } catch (const std::exception& e) {
    // Not final: the removal below may still clear the text, and the outcome tells.
    if (verbose) log.warning(page_warning(page.number() + 1, std::string("fast text strip failed: ") + e.what()));
  }
  const std::int64_t after = detail::ink_in_boxes(page, boxes, log);
  if (gone(after, before, quiet)) return {true, "render-mode"};

  // The letters are painted by something other than the text objects: most
  // often outlines under an invisible text layer kept for search. An outline
  // fits within its letter's box, whereas a panel or an underline beneath the
  // text reaches beyond it and stays.
  try {
    page.remove_text(boxes);
    page.remove_paths(boxes, true);
  } catch (const std::exception& e) {
    // The outcome says "failed"; its caller warns with it.
    if (verbose) log.warning(page_warning(page.number() + 1, std::string("outlined-text removal failed: ") + e.what()));
    return {false, "failed"};
  }
  const std::int64_t final_ink = detail::ink_in_boxes(page, boxes, log);
  if (gone(final_ink, before, quiet)) return {true, "outlines-removed"};
  return {false, detail::residual(before, final_ink)};
}

int remove_all_text(pdf::Page& page) {
  int count = 0;
  try {
    count = page.remove_text();
  } catch (const std::exception&) {
    // Text left on the page shows in the render comparison after the strip,
    // which keeps those lines out of the text and warns of them.
    try {
      count = trimmed_length(page.plain_text());
    } catch (const std::exception&) {
      count = 0;  // no text read: nothing for the lines to repeat
    }
  }
  if (count != 0) {
    // Hidden as well: what refused to go may still be hidden. Type 3 glyphs
    // may paint even when invisible, which is why removal comes first.
    try {
      strip_text_fast(page);
    } catch (const std::exception&) {
      // What stays painted is found by the render comparison and warned of there.
    }
  }
  return count;
}

std::vector<LinePtr> unchanged_lines(pdf::Page& with_text, pdf::Page& without_text, const std::vector<LinePtr>& lines,
                                     const LogSink& log, double dpi) {
  pdf::Pixmap a, b;
  try {
    a = with_text.get_pixmap(pdf::RenderOptions{dpi, true, std::nullopt});
    b = without_text.get_pixmap(pdf::RenderOptions{dpi, true, std::nullopt});
  } catch (const std::exception& e) {
    log.warning(page_warning(with_text.number() + 1,
                             std::string("the page could not be rendered to compare (") + e.what() +
                                 ") - text left in the artwork may be written twice"));
    return {};
  }
  if (a.width != b.width || a.height != b.height || a.n != b.n) return {};
  const double s = dpi / 72.0;
  const std::size_t stride = static_cast<std::size_t>(a.stride);
  std::vector<LinePtr> out;
  for (const LinePtr& line : lines) {
    if (!line) continue;
    const Window w = window_of(with_text.displayed(pdf::Rect(line->bbox)), s, a.width, a.height, 1, 2);
    bool same = true;
    if (!w.empty()) {
      const std::size_t offset = static_cast<std::size_t>(w.x0) * 3;
      const std::size_t bytes = static_cast<std::size_t>(w.x1 - w.x0) * 3;
      for (int y = w.y0; y < w.y1 && same; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride + offset;
        same = std::memcmp(a.samples.data() + at, b.samples.data() + at, bytes) == 0;
      }
    }
    if (same) out.push_back(line);
  }
  return out;
}

Background render_background(pdf::Page& page, double dpi, bool strip, const LogSink& log) {
  Background result;
  if (strip) {
    try {
      const StripOutcome outcome = strip_text_verified(page, log, true);
      if (!outcome.clean) {
        result.clean = false;
        log.warning(page_warning(page.number() + 1,
                                 "the original text is drawn in a way that cannot be hidden (" + outcome.how + ")"));
      }
    } catch (const std::exception& e) {
      result.clean = false;
      log.warning(page_warning(page.number() + 1, std::string("text strip failed: ") + e.what()));
    }
  }
  result.png = page.get_pixmap(pdf::RenderOptions{dpi, true, std::nullopt}).tobytes("png");
  return result;
}

}  // namespace qd::engine
