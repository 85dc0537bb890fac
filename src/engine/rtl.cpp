#include "engine/rtl.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

namespace qd::engine {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr std::array<CodeRange, 8> RTL_RANGES{{
    {0x0590, 0x05FF},  // Hebrew
    {0x0600, 0x06FF},  // Arabic, Arabic-Indic digits included
    {0x0700, 0x074F},  // Syriac
    {0x0750, 0x077F},  // Arabic Supplement
    {0x0780, 0x07BF},  // Thaana
    {0x08A0, 0x08FF},  // Arabic Extended-A
    {0xFB1D, 0xFDFF},  // Hebrew presentation forms, Arabic Presentation Forms-A
    {0xFE70, 0xFEFF},  // Arabic Presentation Forms-B
}};

// From U+FB50 on: the Hebrew presentation forms before it are not contextual
// shapes and are left as they are.
constexpr std::array<CodeRange, 2> ARABIC_PRESENTATION{{
    {0xFB50, 0xFDFF},
    {0xFE70, 0xFEFF},
}};

// Inclusive ranges.
bool in_ranges(char32_t c, std::span<const CodeRange> ranges) {
  for (const auto& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// Calls visit(code point) for every well-formed character until it returns true;
// malformed bytes are skipped, since they carry no direction.
template <typename Visit>
bool any_char(std::string_view utf8, Visit visit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && visit(static_cast<char32_t>(c))) return true;
  }
  return false;
}

}  // namespace

bool is_rtl_char(char32_t c) { return in_ranges(c, RTL_RANGES); }

bool has_rtl(std::string_view utf8) { return any_char(utf8, is_rtl_char); }

LetterCount count_letters(std::u32string_view text) {
  LetterCount n;
  for (const char32_t c : text) {
    if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) == 0) continue;
    if (is_rtl_char(c)) {
      ++n.rtl;
    } else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) {
      ++n.ltr;
    }
  }
  return n;
}

bool is_rtl_paragraph(std::string_view utf8) {
  bool rtl = false;
  any_char(utf8, [&rtl](char32_t c) {
    if (is_rtl_char(c)) {
      rtl = true;
      return true;
    }
    return u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT;
  });
  return rtl;
}

std::string normalise_arabic(std::string_view utf8) {
  if (!has_rtl(utf8)) return std::string(utf8);
  const bool shaped = any_char(utf8, [](char32_t c) { return in_ranges(c, ARABIC_PRESENTATION); });
  if (!shaped) return std::string(utf8);
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("normalise_arabic: text too long");
  }

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFKC data unavailable: ") + u_errorName(status));
  const auto source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  const icu::UnicodeString folded = nfkc->normalize(source, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFKC failed: ") + u_errorName(status));
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace qd::engine
