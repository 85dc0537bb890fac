// The logical order of a right-to-left span, rebuilt from its glyphs' boxes.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/rtl.h"
#include "pdfbackend/unicode_text.h"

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

UCharDirection bidi_class(char32_t c) { return u_charDirection(static_cast<UChar32>(c)); }

// Arabic numbers and terminators such as % count too: they read left to right.
bool ltr_member(char32_t c) {
  switch (bidi_class(c)) {
    case U_LEFT_TO_RIGHT:
    case U_EUROPEAN_NUMBER:
    case U_EUROPEAN_NUMBER_TERMINATOR:
    case U_ARABIC_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_separator(char32_t c) {
  switch (bidi_class(c)) {
    case U_COMMON_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_OTHER_NEUTRAL:
    case U_WHITE_SPACE_NEUTRAL:
    case U_EUROPEAN_NUMBER_TERMINATOR:
      return true;
    default:
      return false;
  }
}

bool is_mark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

bool is_base(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool has_l_en_an(char32_t c) {
  const UCharDirection d = bidi_class(c);
  return d == U_LEFT_TO_RIGHT || d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER;
}

// A letter often carries a shadda and a vowel sign both, so the marks right
// before i are stepped over to find what they sit on.
bool has_base_behind(const std::vector<const TextChar*>& chars, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && is_mark(chars[j - 1]->c)) --j;
  return j > 0 && is_base(chars[j - 1]->c);
}

// Which units, in right-to-left order, belong to a left-to-right run: a reduced
// form of the weak rule W4 and the neutral rule N1 of the bidi algorithm, so
// that 15,000 - 20,000 stays one run instead of fragments emitted in reverse.
std::vector<bool> ltr_flags(const std::vector<std::u32string>& units) {
  const std::size_t n = units.size();
  std::vector<bool> strong(n);
  std::vector<bool> neutral(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& text = units[i];
    strong[i] = !text.empty() && std::ranges::all_of(text, ltr_member);
    neutral[i] = !text.empty() && !strong[i] && std::ranges::all_of(text, is_separator);
  }
  std::vector<bool> flags = strong;
  for (std::size_t i = 0; i < n;) {
    if (!neutral[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && neutral[end]) ++end;
    if (i > 0 && end < n && strong[i - 1] && strong[end]) {
      std::fill(flags.begin() + static_cast<std::ptrdiff_t>(i), flags.begin() + static_cast<std::ptrdiff_t>(end), true);
    }
    i = end;
  }
  return flags;
}

struct Unit {
  double x0;
  std::u32string text;
};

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

std::string reorder_rtl_chars(std::span<const TextChar> chars) {
  const std::vector<const TextChar*> repaired = repair_zero_width(chars);
  std::u32string text;
  for (const auto* r : repaired) text.push_back(r->c);
  // Right-to-left script alone keeps stream order: some producers place
  // trailing spaces far outside the word, and sorting would pull them into it.
  if (std::ranges::none_of(text, has_l_en_an)) return qd::pdf::detail::u32_to_utf8(text);

  std::vector<Unit> units;
  for (const auto* r : repaired) {
    if (is_zero_width(*r) && !units.empty()) {
      units.back().text.push_back(r->c);
    } else {
      units.push_back({r->bbox[0], std::u32string(1, r->c)});
    }
  }
  // Rightmost first; equal left edges come out in reverse stream order.
  std::ranges::stable_sort(units, {}, &Unit::x0);
  std::ranges::reverse(units);

  std::vector<std::u32string> texts;
  texts.reserve(units.size());
  for (const auto& unit : units) texts.push_back(unit.text);
  const std::vector<bool> flags = ltr_flags(texts);

  // Each stretch of left-to-right units is emitted reversed so that it reads left to right.
  std::u32string out;
  std::size_t run_start = 0;
  bool in_run = false;
  auto close_run = [&](std::size_t end) {
    for (std::size_t k = end; k > run_start; --k) out += texts[k - 1];
    in_run = false;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (flags[i]) {
      if (!in_run) run_start = i;
      in_run = true;
      continue;
    }
    if (in_run) close_run(i);
    out += texts[i];
  }
  if (in_run) close_run(texts.size());
  return qd::pdf::detail::u32_to_utf8(out);
}

}  // namespace qd::engine
