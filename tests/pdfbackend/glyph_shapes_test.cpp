// Characters read from the shapes of an embedded program's glyphs, for a
// subset that keeps neither a character map nor glyph names.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fonts/faces.h"
#include "pdfbackend/document.h"
#include "pdfbackend/glyph_shapes.h"
#include "support/test_support.h"
#include "support/type0_pdf.h"

namespace qd::pdf {
namespace {

const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::uint32_t read32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The TrueType program without its character map and glyph names, as a
// subsetting producer may embed it.
std::string without_names(const std::string& font) {
  const std::size_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::string tag = font.substr(12 + 16 * i, 4);
    if (tag != "cmap" && tag != "post") kept.push_back(12 + 16 * i);
  }
  std::string out = font.substr(0, 12);
  out[4] = static_cast<char>(kept.size() >> 8);
  out[5] = static_cast<char>(kept.size() & 0xFF);
  for (const std::size_t record : kept) out += font.substr(record, 16);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::uint32_t offset = read32(font, kept[i] + 8);
    const std::uint32_t length = read32(font, kept[i] + 12);
    put32(out, 12 + 16 * i + 8, static_cast<std::uint32_t>(out.size()));
    out += font.substr(offset, length);
    out.resize((out.size() + 3) & ~std::size_t{3}, '\0');
  }
  return out;
}

unsigned glyph_of(char32_t c) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  unsigned glyph = 0;
  FT_Face face = nullptr;
  if (FT_New_Face(library, SANS.c_str(), 0, &face) == 0) {
    glyph = FT_Get_Char_Index(face, c);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return glyph;
}

TEST(GlyphShapes, GlyphsAreReadByTheirShapeInTheInstalledFace) {
  if (!std::filesystem::exists(SANS)) GTEST_SKIP() << SANS << " is not installed";
  if (!qd::fonts::same_outline_face("DejaVuSans")) GTEST_SKIP() << "fontconfig does not list DejaVu Sans";
  const std::string program = without_names(qd::test::read_file(SANS));

  struct Case {
    const char* what;
    const char* name;
    char32_t drawn;      // the character whose glyph is shown
    std::u32string read;  // empty: left as the bare glyph number
  };
  const std::vector<Case> cases = {
      {"a sign", "ABCDEF+DejaVuSans", U'&', U"&"},
      {"an Arabic letter, told from its look-alikes by its dot", "ABCDEF+DejaVuSans", U'\u062E', U"\u062E"},
      {"a positional form reads as its letter", "ABCDEF+DejaVuSans", U'\uFE92', U"\u0628"},
      {"a shape several scripts share", "ABCDEF+DejaVuSans", U'O', U""},
      {"a glyph without ink", "ABCDEF+DejaVuSans", U' ', U""},
      {"a family that is not installed", "ABCDEF+NoSuchFamily-Regular", U'g', U""},
  };
  for (const auto& c : cases) {
    const unsigned gid = glyph_of(c.drawn);
    ASSERT_NE(gid, 0u) << c.what;
    const auto chars = qd::test::first_page_chars(qd::test::type0_glyph_pdf(program, c.name, gid));
    if (c.read.empty() && chars.empty()) continue;  // a blank glyph may make no character at all
    ASSERT_EQ(chars.size(), 1u) << c.what;
    if (c.read.empty()) {
      EXPECT_TRUE(chars[0].bare) << c.what;
      EXPECT_EQ(chars[0].c, std::u32string(1, static_cast<char32_t>(gid))) << c.what;
    } else {
      EXPECT_FALSE(chars[0].bare) << c.what;
      EXPECT_EQ(chars[0].c, c.read) << c.what;
    }
  }
}

TEST(GlyphShapes, SubstitutionsCarryTheTextOfTheirSourceGlyph) {
  // A GSUB table of three lookups: single substitution by list (1→20, 2→21,
  // 21→40), a ligature (1 2→30) and single substitution by delta (2→19,
  // 3→20), so that glyph 20 comes from two different texts.
  const std::vector<std::uint16_t> words = {
      1, 0, 0, 0, 10,                      // header; the lookup list at 10
      3, 8, 38, 70,                        // lookup list
      1, 0, 1, 8,                          // lookup at 18
      2, 12, 3, 20, 21, 40, 1, 3, 1, 2, 21,  // its subtable and coverage
      4, 0, 1, 8,                          // lookup at 48
      1, 8, 1, 14, 1, 1, 1, 1, 4, 30, 2, 2,  // ligature set and ligature
      1, 0, 1, 8,                          // lookup at 80
      1, 6, 17, 1, 2, 2, 3,                // delta subtable and coverage
  };
  std::string gsub;
  for (const std::uint16_t w : words) {
    gsub.push_back(static_cast<char>(w >> 8));
    gsub.push_back(static_cast<char>(w & 0xFF));
  }
  ASSERT_EQ(gsub.size(), 102u);
  const std::map<std::uint32_t, std::u32string> known = {{1, U"a"}, {2, U"b"}, {3, U"c"}};
  const std::map<std::uint32_t, std::u32string> expected = {
      {1, U"a"}, {2, U"b"}, {3, U"c"}, {19, U"b"}, {20, U""}, {21, U"b"}, {30, U"ab"}, {40, U"b"}};
  EXPECT_EQ(detail::substituted_texts(gsub, known), expected);
  EXPECT_EQ(detail::substituted_texts(gsub.substr(0, 48), known)[20], U"a") << "a truncated table reads what it holds";
  EXPECT_EQ(detail::substituted_texts("", known), known);
}

}  // namespace
}  // namespace qd::pdf
