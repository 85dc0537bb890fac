/*
 * Unit tests for the text helpers: UTF-8 decoding, encoding and validation, Latin-1 conversion,
 * Unicode white space tests, trimming and run finding, ASCII lowering and the median. Most tests
 * walk a table of cases and stream each case's name or code point into the failure message, so a
 * failing row identifies itself.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qd::text {
namespace {

// Each byte that cannot start or continue a sequence becomes its own U+FFFD, so the truncated
// "\xE2\x82" yields two replacements, not one.
TEST(Utf8, DecodesAndReplacesWhatIsNotUtf8ByteByByte) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::u32string code_points;
  } cases[] = {
      {"ascii", "Ab 1", U"Ab 1"},
      {"two, three and four bytes", "\u00E9\u0627\u20AC\U0001F600", U"\u00E9\u0627\u20AC\U0001F600"},
      {"a lone continuation byte", "a\x80z", U"a\uFFFDz"},
      {"a lead byte cut short at the end", "a\xE2\x82", U"a\uFFFD\uFFFD"},
      {"a lead byte followed by ASCII", "\xC3(", U"\uFFFD("},
      {"a byte no UTF-8 starts with", "\xFF", U"\uFFFD"},
      {"empty", "", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_u32(c.utf8), c.code_points) << c.name;
}

// Lone surrogates such as 0xD800 and values above 0x10FFFF are not characters and are each written
// as U+FFFD.
TEST(Utf8, EncodesAndReplacesWhatIsNoCharacter) {
  EXPECT_EQ(u32_to_utf8(U"\u00E9\u0627\u20AC\U0001F600"), "\u00E9\u0627\u20AC\U0001F600");
  EXPECT_EQ(u32_to_utf8(std::u32string{U'a', char32_t{0xD800}, char32_t{0x110000}}), "a\uFFFD\uFFFD");
  const std::string text = "Left \u0627\u0644\u0639\u0631\u0628\u064A\u0629 \U0001D400";
  EXPECT_EQ(u32_to_utf8(utf8_to_u32(text)), text);
}

// Validation is stricter than decoding: overlong forms, surrogates and values past U+10FFFF all
// fail, while an embedded NUL is accepted.
TEST(Utf8, TellsWellFormedUtf8FromOtherBytes) {
  const struct {
    const char* name;
    std::string_view bytes;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ascii with a NUL", std::string_view("a\0b", 3), true},
      {"one to four bytes", "\u00E9\u20AC\U0001F600", true},
      {"the last code point", "\xF4\x8F\xBF\xBF", true},
      {"an overlong form", "\xC0\x80", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a sequence cut short", "\xE2\x82", false},
      {"Latin-1", "caf\xE9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.utf8) << c.name;
}

TEST(Utf8, ReadsLatin1) {
  EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\u00E9");
  EXPECT_EQ(latin1_to_utf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
  // Every Latin-1 byte maps to a code point, so even bytes that are invalid as UTF-8 come out as
  // well-formed UTF-8.
  EXPECT_TRUE(is_utf8(latin1_to_utf8("\xC0\x80\xED")));
}

// The information separators 0x1C to 0x1F count as space, while the zero-width space and the byte
// order mark do not.
TEST(WhiteSpace, CountsUnicodeSpaceAndTheInformationSeparators) {
  for (const char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2003', U'\u3000', U'\x1C', U'\x1F'}) {
    EXPECT_TRUE(is_space(c)) << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U'a', U'\x1B', U'!', U'\u200B', U'\uFEFF', U'\u0627'}) {
    EXPECT_FALSE(is_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimsBothEndsOnly) {
  const struct {
    std::u32string_view text;
    std::u32string_view trimmed;
  } cases[] = {
      {U"  a b  ", U"a b"}, {U"\u001Fab\u00A0", U"ab"}, {U" \t ", U""}, {U"", U""}, {U"a", U"a"},
  };
  // Both overloads must agree, so each case is also run on its UTF-8 encoding.
  for (const auto& c : cases) {
    EXPECT_EQ(trim_space(c.text), c.trimmed);
    const std::string utf8 = u32_to_utf8(c.text);
    EXPECT_EQ(trim_space(std::string_view(utf8)), u32_to_utf8(c.trimmed));
  }
  // A byte that is not UTF-8 is kept as text, not skipped as white space.
  EXPECT_EQ(trim_space(std::string_view(" \xFF ")), "\xFF");
}

TEST(WhiteSpace, FindsTheRunAroundAPlaceInUtf8) {
  const std::string text = "ab \u00A0\u3000cd";
  // The run starts after "ab" at byte 2 and spans one byte for the space, two for U+00A0 and three
  // for U+3000, ending at byte 8.
  const std::size_t space_begins = 2, space_ends = 2 + 1 + 2 + 3;
  EXPECT_EQ(space_end(text, space_begins), space_ends);
  EXPECT_EQ(space_start(text, space_ends), space_begins);
  // The third argument stops the backward search at byte 3 even though the run starts at byte 2.
  EXPECT_EQ(space_start(text, space_ends, 3), 3u);  // not before the floor
  EXPECT_EQ(space_end(text, 0), 0u);
}

TEST(AsciiLower, LowersAsciiLettersAndKeepsEveryOtherByte) {
  EXPECT_EQ(ascii_lower("Report.PDF"), "report.pdf");
  // The bytes of U+00C9 and the punctuation just outside A-Z and a-z must stay as they are.
  EXPECT_EQ(ascii_lower("\u00C9T\u00C9 @[`{"), "\u00C9t\u00C9 @[`{");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(Median, TakesTheMiddleOrTheMeanOfTheTwoMiddles) {
  const struct {
    std::vector<double> values;
    double median;
  } cases[] = {
      {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{7}, 7}, {{5, 5, 1, 9}, 5}, {{-1, 10, 0.5, 0.25}, 0.375}, {{}, 0},
  };
  // The mean applies when the count is even: -1, 0.25, 0.5, 10 sorted gives (0.25 + 0.5) / 2 =
  // 0.375. An empty list gives 0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(median(c.values), c.median);
}

}  // namespace
}  // namespace qd::text
