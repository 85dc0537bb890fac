#include "pdfbackend/glyph_names.h"

#include <gtest/gtest.h>

namespace qd::pdf {
namespace {

TEST(GlyphNamesTest, NamesGiveTheirText) {
  struct Case {
    const char* name;
    std::u32string text;
  };
  for (const Case& c : {
           Case{"A", U"A"},
           Case{"quoteright", U"’"},
           Case{"Euro", U"€"},
           Case{"dalethatafpatah", U"\u05D3\u05B2"},  // a list entry of two characters
           Case{"uni20AC", U"€"},
           Case{"uni00410042", U"AB"},
           Case{"uni20ac", U"€"},
           Case{"u20AC", U"€"},
           Case{"u1F600", U"\U0001F600"},
           Case{"u10FFFF", U"\U0010FFFF"},
           Case{"f_f_i", U"ffi"},
           Case{"f_uni0069", U"fi"},
           Case{"a.sc", U"a"},
           Case{"T_h.liga", U"Th"},
           Case{"f_zzz_i", U"fi"},  // an unknown part gives nothing of its own
           // Nothing known:
           Case{"g123", U""},
           Case{".notdef", U""},
           Case{"", U""},
           Case{"uniD800", U""},    // a surrogate
           Case{"uni004", U""},     // not whole groups of four
           Case{"u110000", U""},    // beyond Unicode
           Case{"u20A", U""},       // too few digits
           Case{"uni0041X", U""},
           Case{"a1", U""},  // a dingbat's name, outside that font
       }) {
    EXPECT_EQ(glyph_name_text(c.name), c.text) << c.name;
  }
}

TEST(GlyphNamesTest, DingbatNamesOnlyInTheirFont) {
  EXPECT_EQ(glyph_name_text("a1", true), U"\u2701");
  EXPECT_EQ(glyph_name_text("space", true), U" ");  // other names still come from the glyph list
}

TEST(GlyphNamesTest, CharactersGetTheNameFontsUse) {
  struct Case {
    char32_t c;
    const char* name;
  };
  for (const Case& c : {Case{U'A', "A"}, Case{U'€', "Euro"}, Case{U'\u00B5', "mu"}, Case{U'\u00A0', "nbspace"},
                        Case{U'\u2206', "Delta"}, Case{U'\uE000', "uniE000"}, Case{U'\U0001F600', "u1F600"}}) {
    EXPECT_EQ(glyph_name_for(c.c), c.name);
  }
}

TEST(GlyphNamesTest, MissingListsReadAsEmpty) {
  EXPECT_TRUE(detail::read_glyph_list("/nonexistent/glyphlist.txt").empty());
  EXPECT_TRUE(detail::read_aglfn("/nonexistent/aglfn.txt").empty());
}

}  // namespace
}  // namespace qd::pdf
