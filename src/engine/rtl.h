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

// The text of one right-to-left span, UTF-8 in logical order, from its records in
// content-stream order. A span in right-to-left scripts alone keeps its (repaired)
// stream order; a span that mixes in Latin letters or digits is ordered from the
// glyphs' positions.
std::string reorder_rtl_chars(std::span<const qd::pdf::TextChar> chars);

}  // namespace qd::engine
