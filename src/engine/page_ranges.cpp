// The page-range grammar: "1,3-5", "2-", "-4", with digits of any script and any
// Unicode white space, numbers of any length.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/driver.h"

namespace qd::engine {
namespace {

// Anything above this is "beyond every document": ranges saturate here instead of
// overflowing, so a 40-digit page number behaves like a very large one.
constexpr long long HUGE_NUMBER = std::numeric_limits<long long>::max() / 16;

// Unlike qd::text::utf8_to_u32, one U+FFFD stands for a whole ill-formed
// sequence, as ICU reads it.
std::u32string decode_utf8_by_sequence(std::string_view text) {
  std::u32string out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Unlike qd::text::u32_to_utf8, what is no character is left out.
std::string encode_utf8_dropping_invalid(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    std::uint8_t buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

// Unicode's White_Space alone, unlike qd::text::is_space: a typed range has
// no information separators, and one in it is not taken for a blank.
bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

int digit_value(char32_t c) {
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_unicode_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_unicode_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<long long> read_number(std::u32string_view s, std::size_t& pos) {
  std::optional<long long> value;
  while (pos < s.size()) {
    int d = digit_value(s[pos]);
    if (d < 0) break;
    long long v = value.value_or(0);
    value = v > HUGE_NUMBER / 10 ? HUGE_NUMBER : std::min(HUGE_NUMBER, v * 10 + d);
    ++pos;
  }
  return value;
}

void skip_space(std::u32string_view s, std::size_t& pos) {
  while (pos < s.size() && is_unicode_space(s[pos])) ++pos;
}

[[noreturn]] void not_a_range(std::u32string_view piece) {
  throw PageRangeError("'" + encode_utf8_dropping_invalid(piece) + "' is not a page range - use numbers like 1,3-5");
}

}  // namespace

std::vector<int> parse_pages(std::string_view spec, long long total) {
  total = std::max(0LL, std::min(total, static_cast<long long>(std::numeric_limits<int>::max())));
  std::vector<bool> chosen(static_cast<std::size_t>(total), false);
  const std::u32string text = decode_utf8_by_sequence(spec);
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find(U',', begin);
    if (end == std::u32string::npos) end = text.size();
    const std::u32string_view piece = trim(std::u32string_view(text).substr(begin, end - begin));
    begin = end + 1;
    if (piece.empty()) continue;

    std::size_t pos = 0;
    const auto first = read_number(piece, pos);
    skip_space(piece, pos);
    const bool hyphen = pos < piece.size() && piece[pos] == U'-';
    if (hyphen) ++pos;
    skip_space(piece, pos);
    const auto second = read_number(piece, pos);
    if (pos != piece.size() || (!first && !second) || (second && !hyphen)) not_a_range(piece);

    long long lo, hi;  // 1-based, inclusive
    if (hyphen) {
      lo = first.value_or(1);
      hi = std::min(second.value_or(total), total);
    } else {
      lo = hi = *first;
    }
    for (long long n = std::max(lo, 1LL); n <= hi && n <= total; ++n) chosen[static_cast<std::size_t>(n - 1)] = true;
  }
  std::vector<int> out;
  for (long long i = 0; i < total; ++i) {
    if (chosen[static_cast<std::size_t>(i)]) out.push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace qd::engine
