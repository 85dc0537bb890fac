// Characters recovered from an embedded font program for glyphs the
// ToUnicode map leaves out.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "pdfbackend/program_glyphs.h"
#include "support/test_support.h"
#include "support/type0_pdf.h"

namespace qd::pdf {
namespace {

const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Glyph numbers looked up in the installed file, so that the cases do not
// depend on its version: by character, or by glyph name.
struct GlyphIds {
  unsigned beh = 0;           // mapped from U+0628
  unsigned suffixed = 0;      // "uni0311.case", in no character map
  unsigned private_name = 0;  // "Dieresis", a glyph-list name for a private-use character
  unsigned meaningless = 0;   // "dlLtcaron"
};

GlyphIds glyph_ids() {
  GlyphIds ids;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return ids;
  FT_Face face = nullptr;
  if (FT_New_Face(library, SANS.c_str(), 0, &face) == 0) {
    ids.beh = FT_Get_Char_Index(face, 0x0628);
    ids.suffixed = FT_Get_Name_Index(face, "uni0311.case");
    ids.private_name = FT_Get_Name_Index(face, "Dieresis");
    ids.meaningless = FT_Get_Name_Index(face, "dlLtcaron");
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ids;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

TEST(ProgramGlyphs, GlyphsTheToUnicodeMapLeavesOutAreReadFromTheProgram) {
  if (!std::filesystem::exists(SANS)) GTEST_SKIP() << SANS << " is not installed";
  const std::string program = qd::test::read_file(SANS);
  const GlyphIds ids = glyph_ids();
  ASSERT_NE(ids.beh * ids.suffixed * ids.private_name * ids.meaningless, 0u) << "DejaVu Sans lacks a glyph used here";
  // CID 1 stands for the beh glyph only through the map.
  const std::string gid_map = std::string("\0\0", 2) + static_cast<char>(ids.beh >> 8) + static_cast<char>(ids.beh & 0xFF);

  struct Case {
    const char* name;
    unsigned code;
    std::string cid_to_gid;
    std::string to_unicode;
    std::u32string c;
    bool bare;
  };
  const std::vector<Case> cases = {
      {"the character map read backwards", ids.beh, "", "", U"\u0628", false},
      {"through a CIDToGIDMap stream", 1, gid_map, "", U"\u0628", false},
      {"a glyph name with a suffix", ids.suffixed, "", "", U"\u0311", false},
      {"ToUnicode wins over the program", ids.beh, "", "1 beginbfchar <" + hex4(ids.beh) + "> <0078> endbfchar", U"x",
       false},
      // Left as the code, so that the trust check keeps it in the picture.
      {"a name meaning nothing", ids.meaningless, "", "", std::u32string(1, static_cast<char32_t>(ids.meaningless)),
       true},
      {"a name meaning only a private-use character", ids.private_name, "", "",
       std::u32string(1, static_cast<char32_t>(ids.private_name)), true},
  };
  for (const auto& c : cases) {
    const auto chars =
        qd::test::first_page_chars(qd::test::type0_glyph_pdf(program, "Sans", c.code, c.cid_to_gid, c.to_unicode));
    ASSERT_EQ(chars.size(), 1u) << c.name;
    EXPECT_EQ(chars[0].c, c.c) << c.name;
    EXPECT_EQ(chars[0].bare, c.bare) << c.name;
  }
}

TEST(ProgramGlyphs, AProgramThatDoesNotOpenSaysNothing) {
  const ProgramGlyphs glyphs = ProgramGlyphs::read("not a font program");
  EXPECT_EQ(glyphs.text(1), U"");
  EXPECT_EQ(glyphs.code_glyph(65), 0u);
}

TEST(ProgramGlyphs, ContextualFormNamesReadAsTheirLetter) {
  const std::vector<std::pair<std::string, std::u32string>> cases = {
      {"uni0643.fina", U"\u0643"},
      {"kaf.fina", U"\u0643"},  // the Arabic letter, not the Hebrew one the bare name is
      {"kaf", U"\u05DB"},
      {"lam_alef.isol", U"\u0644\u0627"},
      {"aKaf.fina", U""},  // a font's private naming scheme tells nothing
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(detail::program_glyph_name_text(name), text) << name;
}

}  // namespace
}  // namespace qd::pdf
