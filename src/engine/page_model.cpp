/*
 * Implements the derived queries on spans, lines and the page model: text direction, baseline
 * angle, joined text and largest size, plus two page classifications read from the page's drawing,
 * image and character counts.
 */
#include "engine/page_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/rtl.h"

namespace qd::engine {

namespace {
// A page counts as vector heavy only with strictly more drawings than this, so exactly 500 is not.
constexpr int VECTOR_HEAVY_DRAWINGS = 500;
constexpr double DEFAULT_LINE_SIZE = 10.0;
}  // namespace

bool Span::rtl() const { return has_rtl(text); }

double Line::angle() const {
  // Page y grows downwards, so the baseline's y is negated to turn counter-clockwise.
  return std::atan2(-direction.dy, direction.dx) * 180.0 / std::numbers::pi;
}

std::string Line::text() const {
  std::string joined;
  for (const auto& span : spans) joined += span.text;
  return joined;
}

// An empty line has no strong character and reads left to right unless base_rtl says otherwise.
bool Line::rtl() const { return base_rtl ? *base_rtl : is_rtl_paragraph(text()); }

double Line::size() const {
  if (spans.empty()) return DEFAULT_LINE_SIZE;
  double largest = spans.front().size;
  for (const auto& span : spans) largest = std::max(largest, span.size);
  return largest;
}

std::string PageModel::scan_text() const {
  std::string joined;
  for (std::size_t i = 0; i < scan_lines.size(); ++i) {
    // The feed goes before every line but the first, so there is no trailing feed and no scan
    // lines give an empty string.
    if (i > 0) joined += '\n';
    joined += scan_lines[i]->text();
  }
  return joined;
}

bool PageModel::is_raster_only() const { return n_chars == 0 && n_vector == 0 && n_images > 0; }

bool PageModel::is_vector_heavy() const { return n_vector > VECTOR_HEAVY_DRAWINGS; }

}  // namespace qd::engine
