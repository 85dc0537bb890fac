#pragma once
// Which characters and texts run right to left. Word does the bidirectional
// layout itself; the engine only has to know each run's and each line's direction.
#include <string_view>

namespace qd::engine {

// Hebrew, Arabic, Syriac, Thaana and their presentation forms, U+FEFF included.
// Other scripts with right-to-left bidi classes (N'Ko, for one) deliberately do not count.
bool is_rtl_char(char32_t c);

// True when any character of the UTF-8 text is right-to-left.
bool has_rtl(std::string_view utf8);

// The base direction of a line: the first character that is right-to-left or of
// bidi class L decides; digits, punctuation and spaces never do. Undecided is left to right.
bool is_rtl_paragraph(std::string_view utf8);

}  // namespace qd::engine
