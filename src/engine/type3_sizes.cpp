/*
 * Re-measures the spans of Type 3 fonts on upright left-to-right lines. Spans are grouped by font
 * and stated size; each long enough span votes with its drawn width divided by the identified
 * face's advance at one point, and the median vote becomes the group's size. Short spans are
 * gathered as candidates too, so every span of a resized group takes the new size. The face is
 * also filed in pm.identified under the rounded size.
 */
#include "engine/type3_sizes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "engine/block_layout.h"
#include "engine/font_identification.h"
#include "engine/office_fonts.h"
#include "engine/ownership.h"
#include "text/text.h"

namespace qd::engine {

namespace detail {

std::optional<double> type3_size(const std::vector<Type3Measure>& measures, double stated) {
  std::vector<double> ratios;
  for (const auto& m : measures) {
    if (m.page_width > 0 && m.natural_at_one_point > 0) ratios.push_back(m.page_width / m.natural_at_one_point);
  }
  if (ratios.empty()) return std::nullopt;
  // The median resists a few badly fitted spans; with an even count the upper middle is taken.
  // Example: votes 9.8, 10.04, 10.4 give 10.04, rounded to 10.0.
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
  const double size = std::round(ratios[ratios.size() / 2] * 10.0) / 10.0;
  if (size < TYPE3_MIN_SIZE || size > TYPE3_MAX_SIZE) return std::nullopt;
  // A size within tolerance of the stated one changes nothing, so the group keeps its stated size.
  if (stated > 0 && std::abs(size / stated - 1.0) < TYPE3_SIZE_TOLERANCE) return std::nullopt;
  return size;
}

}  // namespace detail

namespace {

std::size_t letters(const std::string& text) {
  const std::u32string u = qd::text::utf8_to_u32(text);
  return static_cast<std::size_t>(std::count_if(u.begin(), u.end(), [](char32_t c) { return c > U' '; }));
}

}  // namespace

int resize_type3_spans(PageModel& pm) {
  using Key = std::pair<std::string, double>;  // font, stated size
  std::map<Key, std::vector<detail::Type3Measure>> measures;
  std::map<Key, const qd::fonts::Face*> faces;
  // Pointers into the lines' spans stay valid because pm.lines is not touched until they are used.
  std::vector<std::pair<Span*, Key>> candidates;
  for (const LinePtr& line : pm.lines) {
    const double angle = line->angle();
    // Measured along an upright baseline only; shaping changes the widths of
    // right-to-left text, which is not measured here.
    if (std::abs(angle) >= 1.0) continue;
    for (Span& span : line->spans) {
      if (!detail::is_type3(span) || span.rtl()) continue;
      const qd::fonts::Face* face = face_for(span, &pm.identified);
      if (face == nullptr) continue;
      const Key key{span.font, span.size};
      faces.emplace(key, face);
      candidates.emplace_back(&span, key);
      // Short spans are still candidates; they only cast no vote.
      if (letters(span.text) < TYPE3_MIN_LETTERS) continue;
      measures[key].push_back({span.bbox[2] - span.bbox[0], span_advance(span, &pm.identified, 1.0)});
    }
  }
  std::map<Key, double> sizes;
  for (const auto& [key, group] : measures) {
    if (const auto size = detail::type3_size(group, key.second)) {
      sizes.emplace(key, *size);
      if (const auto rounded = detail::group_size(*size)) pm.identified[{key.first, *rounded}] = faces[key];
    }
  }
  int changed = 0;
  for (auto& [span, key] : candidates) {
    const auto it = sizes.find(key);
    if (it == sizes.end()) continue;
    span->size = it->second;
    ++changed;
  }
  return changed;
}

}  // namespace qd::engine
