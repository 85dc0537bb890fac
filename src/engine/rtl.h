#pragma once
// Which characters and texts run right to left, and the logical order of
// right-to-left spans. Word does the bidirectional layout and the shaping itself;
// the engine only has to hand it text in reading order and know each run's and
// each line's direction.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfbackend/text_model.h"

namespace qd::engine {

// Hebrew, Arabic, Syriac, Thaana and their presentation forms, U+FEFF included.
// Other scripts with right-to-left bidi classes (N'Ko, for one) deliberately do not count.
bool is_rtl_char(char32_t c);

// How many letters of a text are written right to left (in the ranges above)
// and how many left to right; digits, marks and punctuation count for neither.
struct LetterCount {
  int rtl = 0;
  int ltr = 0;
};
LetterCount count_letters(std::u32string_view text);

// True when any character of the UTF-8 text is right-to-left.
bool has_rtl(std::string_view utf8);

// The base direction of a line: the first character that is right-to-left or of
// bidi class L decides; digits, punctuation and spaces never do. Undecided is left to right.
bool is_rtl_paragraph(std::string_view utf8);

// A right-to-left text holding Arabic presentation forms (shaped glyph code
// points) comes back in NFKC, so those fold to base letters and Word can shape
// them again; compatibility characters elsewhere in it fold as well. Any other
// text comes back as it is. Malformed UTF-8 in a folded text becomes U+FFFD.
std::string normalise_arabic(std::string_view utf8);

// The records in a new order in which ligature fragments and marks that
// extraction placed in front of their glyph follow it instead. The result points
// at the caller's records (none may be null); the input sequence is left as it is.
std::vector<const qd::pdf::TextChar*> repair_zero_width(std::span<const qd::pdf::TextChar* const> chars);
std::vector<const qd::pdf::TextChar*> repair_zero_width(std::span<const qd::pdf::TextChar> chars);

// How a producer names a bracket it draws in right-to-left text: by the
// character it stands for, or by the shape the page shows (its mirror).
enum class BracketNaming { unknown, by_character, by_shape };

// A line in reading order, from its units (glyphs, with the characters each
// stands for in their own order) as they lie from left to right.
struct LogicalLine {
  std::vector<std::size_t> order;     // indexes of the visual units, in reading order
  std::vector<std::u32string> texts;  // their texts in that order, mirrored characters put right
  BracketNaming naming = BracketNaming::unknown;  // what the line's brackets showed
};

// The reading order of a line of the given base direction, by the Unicode
// bidirectional algorithm run backwards from the glyphs' visual order, checked
// by running it forwards again. Brackets, quotes and other mirrored characters
// are read as the line's own brackets show they are named; when they do not
// tell, as `fallback` says (by character when that is unknown too).
LogicalLine visual_to_logical(std::span<const std::u32string> visual, bool base_rtl,
                              BracketNaming fallback = BracketNaming::unknown);

// True when every opening bracket or quote of the text is closed by its own
// partner in order and none is left open.
bool brackets_pair(std::u32string_view text);

}  // namespace qd::engine
