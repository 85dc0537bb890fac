// The reading order of a line from the visual order of its glyphs, by the
// Unicode bidirectional algorithm. A page shows the result of running the
// algorithm forwards; running it backwards (ICU's inverse reordering) gives
// the text back, and running the answer forwards again must give the page.
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/rtl.h"

namespace qd::engine {
namespace {

struct BidiCloser {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

UCharDirection bidi_class(char32_t c) { return u_charDirection(static_cast<UChar32>(c)); }

bool is_strong_rtl(UCharDirection d) { return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC; }

// One UTF-16 unit that stands for a whole glyph in the algorithm: its
// strongest character, so that a ligature or a letter with its marks is one
// letter, and a bracket drawn alone is that bracket.
char16_t representative(const std::u32string& unit) {
  if (unit.empty()) return u'\uFFFD';
  char32_t pick = unit.front();
  int rank = 3;
  for (char32_t c : unit) {
    const UCharDirection d = bidi_class(c);
    const int r = is_strong_rtl(d) ? 0 : d == U_LEFT_TO_RIGHT ? 1 : (d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER) ? 2 : 3;
    if (r < rank) {
      rank = r;
      pick = c;
    }
  }
  if (pick <= 0xFFFF && (pick < 0xD800 || pick > 0xDFFF)) return static_cast<char16_t>(pick);
  // Beyond the first plane: a character of the same class keeps indexes one to one.
  switch (bidi_class(pick)) {
    case U_LEFT_TO_RIGHT: return u'a';
    case U_RIGHT_TO_LEFT: return u'\u05D0';
    case U_RIGHT_TO_LEFT_ARABIC: return u'\u0627';
    case U_EUROPEAN_NUMBER: return u'0';
    case U_ARABIC_NUMBER: return u'\u0660';
    case U_NON_SPACING_MARK: return u'\u0301';
    default: return u'\uFFFD';
  }
}

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

struct Run {
  std::vector<std::int32_t> order;   // output index -> visual index
  std::vector<UBiDiLevel> levels;    // per visual index
};

Run run_inverse(const std::u16string& visual, bool base_rtl, UBiDiReorderingMode mode) {
  UErrorCode status = U_ZERO_ERROR;
  const auto n = static_cast<std::int32_t>(visual.size());
  BidiPtr bidi(ubidi_openSized(n, 0, &status));
  check(status, "ubidi_openSized");
  ubidi_setReorderingMode(bidi.get(), mode);
  ubidi_setPara(bidi.get(), visual.data(), n, base_rtl ? 1 : 0, nullptr, &status);
  check(status, "ubidi_setPara");
  Run run;
  run.order.resize(static_cast<std::size_t>(ubidi_getResultLength(bidi.get())));
  ubidi_getVisualMap(bidi.get(), run.order.data(), &status);
  check(status, "ubidi_getVisualMap");
  run.levels.resize(visual.size());
  for (std::int32_t i = 0; i < n; ++i) run.levels[static_cast<std::size_t>(i)] = ubidi_getLevelAt(bidi.get(), i);
  return run;
}

// The page's order undone step by step: a right-to-left line read from the
// right has its right-to-left runs in reading order already, so the forward
// algorithm run on it finds the embedded runs (numbers, Latin words), which
// are then turned back, the deepest last. Unlike a plain inverse, this keeps a
// percent sign or a currency sign on the side of the number the page shows.
Run run_from_the_reading_side(const std::u16string& visual, bool base_rtl) {
  const std::size_t n = visual.size();
  std::u16string text = visual;
  std::vector<std::int32_t> position(n);
  for (std::size_t k = 0; k < n; ++k) position[k] = static_cast<std::int32_t>(base_rtl ? n - 1 - k : k);
  if (base_rtl) std::reverse(text.begin(), text.end());
  UErrorCode status = U_ZERO_ERROR;
  BidiPtr bidi(ubidi_openSized(static_cast<std::int32_t>(n), 0, &status));
  check(status, "ubidi_openSized");
  ubidi_setPara(bidi.get(), text.data(), static_cast<std::int32_t>(n), base_rtl ? 1 : 0, nullptr, &status);
  check(status, "ubidi_setPara");
  std::vector<UBiDiLevel> level(n);
  UBiDiLevel deepest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    level[k] = ubidi_getLevelAt(bidi.get(), static_cast<std::int32_t>(k));
    deepest = std::max(deepest, level[k]);
  }
  const UBiDiLevel base = base_rtl ? 1 : 0;
  for (int depth = base + 1; depth <= deepest; ++depth) {
    for (std::size_t k = 0; k < n;) {
      if (level[k] < depth) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < n && level[end] >= depth) ++end;
      std::reverse(position.begin() + static_cast<std::ptrdiff_t>(k), position.begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(level.begin() + static_cast<std::ptrdiff_t>(k), level.begin() + static_cast<std::ptrdiff_t>(end));
      k = end;
    }
  }
  Run run;
  run.order = std::move(position);
  run.levels.resize(n);
  for (std::size_t k = 0; k < n; ++k) run.levels[static_cast<std::size_t>(run.order[k])] = level[k];
  return run;
}

// What the page would show for a logical text: the algorithm run forwards.
std::u16string forward(const std::u16string& logical, bool base_rtl) {
  UErrorCode status = U_ZERO_ERROR;
  const auto n = static_cast<std::int32_t>(logical.size());
  BidiPtr bidi(ubidi_openSized(n, 0, &status));
  check(status, "ubidi_openSized");
  ubidi_setPara(bidi.get(), logical.data(), n, base_rtl ? 1 : 0, nullptr, &status);
  check(status, "ubidi_setPara");
  std::u16string out(logical.size(), u'\0');
  const std::int32_t written =
      ubidi_writeReordered(bidi.get(), out.data(), n, UBIDI_DO_MIRRORING, &status);
  check(status, "ubidi_writeReordered");
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::u32string mirrored(std::u32string text) {
  for (auto& c : text) {
    if (u_isMirrored(static_cast<UChar32>(c))) c = static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c)));
  }
  return text;
}

// Reading order of units named by their shapes: the inverse run whose
// forward run gives the visual order back; the inverse that treats the
// visual text like logical text when none does.
LogicalLine order_by_shape(std::span<const std::u32string> units, bool base_rtl) {
  std::u16string visual;
  visual.reserve(units.size());
  for (const auto& u : units) visual.push_back(representative(u));
  // A number to the right of a Latin word with no right-to-left letter
  // between them reads with it ("MOH/2024/113", "Q1 2024", "ITIL v4"): the
  // page alone cannot tell that from a number read before the word, and the
  // algorithm's own rule for digits after a Latin letter says the same.
  bool after_latin = false;
  for (auto& c : visual) {
    const UCharDirection d = bidi_class(c);
    if (d == U_LEFT_TO_RIGHT) {
      after_latin = true;
    } else if (is_strong_rtl(d) || d == U_ARABIC_NUMBER) {
      after_latin = false;
    } else if (d == U_EUROPEAN_NUMBER && after_latin) {
      c = u'a';
    }
  }
  // Both readings of the page are tried; the first whose forward run gives
  // the page back wins.
  Run chosen;
  bool first = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Run run = attempt == 0 ? run_from_the_reading_side(visual, base_rtl)
                           : run_inverse(visual, base_rtl, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    std::u16string logical;
    logical.reserve(run.order.size());
    for (const auto i : run.order) {
      const char16_t c = visual[static_cast<std::size_t>(i)];
      logical.push_back(run.levels[static_cast<std::size_t>(i)] % 2 ? static_cast<char16_t>(u_charMirror(c)) : c);
    }
    const bool round_trip = forward(logical, base_rtl) == visual;
    if (first || round_trip) chosen = std::move(run);
    if (round_trip) break;
    first = false;
  }
  LogicalLine line;
  for (const auto i : chosen.order) {
    if (i < 0) continue;  // a mark the reordering inserted; none are asked for
    const auto k = static_cast<std::size_t>(i);
    line.order.push_back(k);
    line.texts.push_back(chosen.levels[k] % 2 ? mirrored(units[k]) : units[k]);
  }
  return line;
}

// Units named by the characters they stand for: those at odd levels are
// turned into their shapes first, then read as shapes.
LogicalLine order_by_character(std::span<const std::u32string> units, bool base_rtl, const LogicalLine& by_shape) {
  std::vector<bool> odd(units.size(), false);
  // A unit read in reverse within a right-to-left run was mirrored on the way in.
  for (std::size_t k = 0; k < by_shape.order.size(); ++k) {
    const std::size_t i = by_shape.order[k];
    odd[i] = by_shape.texts[k] != units[i];
  }
  std::vector<std::u32string> shaped(units.begin(), units.end());
  bool changed = false;
  for (std::size_t i = 0; i < shaped.size(); ++i) {
    if (!odd[i]) continue;
    shaped[i] = mirrored(shaped[i]);
    changed = true;
  }
  if (!changed) return by_shape;
  return order_by_shape(shaped, base_rtl);
}

bool has_mirrored(std::span<const std::u32string> units) {
  return std::any_of(units.begin(), units.end(), [](const std::u32string& u) {
    return std::any_of(u.begin(), u.end(), [](char32_t c) { return u_isMirrored(static_cast<UChar32>(c)) != 0; });
  });
}

bool any_rtl(std::span<const std::u32string> units) {
  return std::any_of(units.begin(), units.end(), [](const std::u32string& u) {
    return std::any_of(u.begin(), u.end(), [](char32_t c) {
      const UCharDirection d = bidi_class(c);
      return is_strong_rtl(d) || d == U_ARABIC_NUMBER;
    });
  });
}

std::u32string joined(const LogicalLine& line) {
  std::u32string out;
  for (const auto& t : line.texts) out += t;
  return out;
}

// Guillemets are mirrored quotes, not brackets, but pair the same way.
char32_t closing_partner(char32_t c) {
  if (c == 0x00AB) return 0x00BB;
  if (c == 0x2039) return 0x203A;
  if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_OPEN) {
    return static_cast<char32_t>(u_getBidiPairedBracket(static_cast<UChar32>(c)));
  }
  return 0;
}

bool is_closing(char32_t c) {
  return c == 0x00BB || c == 0x203A ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE) == U_BPT_CLOSE;
}

bool has_brackets(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return closing_partner(c) != 0 || is_closing(c); });
}

}  // namespace

bool brackets_pair(std::u32string_view text) {
  std::u32string expected;
  for (char32_t c : text) {
    if (const char32_t partner = closing_partner(c)) {
      expected.push_back(partner);
    } else if (is_closing(c)) {
      if (expected.empty() || expected.back() != c) return false;
      expected.pop_back();
    }
  }
  return expected.empty();
}

LogicalLine visual_to_logical(std::span<const std::u32string> visual, bool base_rtl, BracketNaming fallback) {
  if (!base_rtl && !any_rtl(visual)) {
    LogicalLine line;
    for (std::size_t i = 0; i < visual.size(); ++i) {
      line.order.push_back(i);
      line.texts.push_back(visual[i]);
    }
    return line;
  }
  LogicalLine by_shape = order_by_shape(visual, base_rtl);
  if (!has_mirrored(visual)) return by_shape;
  LogicalLine by_character = order_by_character(visual, base_rtl, by_shape);
  const std::u32string shape_text = joined(by_shape);
  BracketNaming told = BracketNaming::unknown;
  if (has_brackets(shape_text)) {
    const bool shape_pairs = brackets_pair(shape_text);
    const bool character_pairs = brackets_pair(joined(by_character));
    if (shape_pairs != character_pairs) told = shape_pairs ? BracketNaming::by_shape : BracketNaming::by_character;
  }
  const BracketNaming use = told != BracketNaming::unknown       ? told
                            : fallback != BracketNaming::unknown ? fallback
                                                                 : BracketNaming::by_character;
  LogicalLine line = use == BracketNaming::by_shape ? std::move(by_shape) : std::move(by_character);
  line.naming = told;
  return line;
}

}  // namespace qd::engine
