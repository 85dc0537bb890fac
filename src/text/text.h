#pragma once
// Text helpers every layer needs alike, kept below them all so that each layer
// reads text the same way: UTF-8 and code points, white space, ASCII case and
// the median of measurements.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qd::text {

// Bytes that are not UTF-8 become U+FFFD, one per byte.
std::u32string utf8_to_u32(std::string_view text);
// Surrogates and values beyond U+10FFFF become U+FFFD.
std::string u32_to_utf8(std::u32string_view text);
// True for well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view bytes);
// Each byte as the character of that value, as PDF names and old font tables
// that are not UTF-8 are read.
std::string latin1_to_utf8(std::string_view bytes);

// White space as the converter counts it: Unicode's White_Space property plus
// the ASCII information separators (U+001C to U+001F), which some PDFs put
// between words and which Word would show as boxes.
bool is_space(char32_t c);

// `text` without white space at either end.
std::u32string_view trim_space(std::u32string_view text);
// The same for UTF-8; a byte that is not UTF-8 counts as text.
std::string_view trim_space(std::string_view utf8);

// In UTF-8: where the run of white space that ends at `end` begins, not before
// `floor`, and where the run that begins at `start` ends.
std::size_t space_start(std::string_view utf8, std::size_t end, std::size_t floor = 0);
std::size_t space_end(std::string_view utf8, std::size_t start);

// A-Z to a-z and every other byte as it is, whatever the C locale: names of
// files, formats and fonts are ASCII where case matters.
std::string ascii_lower(std::string_view text);

// The middle value, or the mean of the two middle values of an even count;
// 0 for none.
double median(std::vector<double> values);

}  // namespace qd::text
