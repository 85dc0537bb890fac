// Ligature fragments and marks that extraction placed ahead of their glyph.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/rtl.h"
#include "text/text.h"

namespace qd::engine {
namespace {

using qd::pdf::TextChar;

// Points. The extra code points of a ToUnicode expansion arrive with boxes of
// no width at the end of their glyph.
constexpr double ZERO_WIDTH = 0.01;
constexpr double EDGE_MATCH = 0.05;

double width(const TextChar& r) { return r.bbox[2] - r.bbox[0]; }
bool is_zero_width(const TextChar& r) { return width(r) <= ZERO_WIDTH; }
bool is_real_width(const TextChar& r) { return width(r) > ZERO_WIDTH; }
bool edges_meet(double a, double b) { return std::abs(a - b) < EDGE_MATCH; }

bool is_mark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

bool is_base(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

// A letter often carries a shadda and a vowel sign both, so the marks right
// before i are stepped over to find what they sit on.
bool has_base_behind(const std::vector<const TextChar*>& chars, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && is_mark(chars[j - 1]->c)) --j;
  return j > 0 && is_base(chars[j - 1]->c);
}

}  // namespace

std::vector<const TextChar*> repair_zero_width(std::span<const TextChar* const> chars) {
  std::vector<const TextChar*> out(chars.begin(), chars.end());
  std::size_t i = 0;
  while (i + 1 < out.size()) {
    const TextChar& cur = *out[i];
    const TextChar& next = *out[i + 1];
    // Only a code point added to a glyph, or a mark, can have been put ahead of
    // its glyph; a glyph drawn with no advance of its own is where it was drawn.
    const bool movable = cur.extra || is_mark(cur.c);
    const bool misplaced =
        movable && is_zero_width(cur) && is_real_width(next) && edges_meet(next.bbox[2], cur.bbox[0]);
    if (!misplaced) {
      ++i;
      continue;
    }
    // Geometry cannot tell where a mark belongs; the character before it can.
    // After a letter it is in place; after a space it belongs to the next letter.
    if (is_mark(cur.c) && has_base_behind(out, i)) {
      ++i;
      continue;
    }
    // Sitting on the end of the glyph before it, it is that glyph's expansion.
    if (i > 0 && is_real_width(*out[i - 1]) && edges_meet(out[i - 1]->bbox[2], cur.bbox[0])) {
      ++i;
      continue;
    }
    std::swap(out[i], out[i + 1]);
    i += 2;
  }
  if (out.size() >= 2 && is_mark(out[0]->c) && is_base(out[1]->c)) std::swap(out[0], out[1]);
  return out;
}

std::vector<const TextChar*> repair_zero_width(std::span<const TextChar> chars) {
  std::vector<const TextChar*> pointers;
  pointers.reserve(chars.size());
  for (const auto& r : chars) pointers.push_back(&r);
  return repair_zero_width(std::span<const TextChar* const>(pointers));
}

}  // namespace qd::engine
