#pragma once
// UTF-8 and code points, for text that the PDF layer hands between its parts.
#include <string>
#include <string_view>

namespace qd::pdf::detail {

// Bytes that are not UTF-8 become U+FFFD, one per byte.
std::u32string utf8_to_u32(std::string_view text);
// Surrogates and values beyond U+10FFFF become U+FFFD.
std::string u32_to_utf8(std::u32string_view text);

}  // namespace qd::pdf::detail
