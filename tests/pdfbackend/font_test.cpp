#include "pdfbackend/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sfnt_bytes.h"
#include "support/test_support.h"

// Expected glyph ids and advances were read from the font files' cmap and hmtx
// tables by hand, not through FreeType.
namespace qd::pdf {
namespace {

namespace fs = std::filesystem;

const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";          // 2048 units per em
const std::string MATH = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";  // 1000 units; no Cyrillic

#define REQUIRE_FONT(path) \
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed"

// --- Editing sfnt files in memory, to make fonts that show one fault each. ---

using qd::test::get16;
using qd::test::get32;
using qd::test::make_collection;
using qd::test::put16;
using qd::test::table_record;

std::size_t table_offset(const std::string& font, std::string_view tag) {
  return get32(font, table_record(font, tag) + 8);
}

// A name table record, edited in place.
struct NameRecord {
  enum Field { PLATFORM = 0, ENCODING = 1, LANGUAGE = 2, NAME_ID = 3, LENGTH = 4 };
  std::string* font;
  std::size_t at;       // the record
  std::size_t storage;  // start of the string storage

  unsigned get(Field f) const { return get16(*font, at + 2 * f); }
  void set(Field f, unsigned v) { put16(*font, at + 2 * f, v); }
  char& text(std::size_t i) { return (*font)[storage + get16(*font, at + 10) + i]; }
};

// The PostScript name records (id 6): Macintosh English first, then Windows US English.
std::vector<NameRecord> postscript_records(std::string& font) {
  const std::size_t table = table_offset(font, "name");
  std::vector<NameRecord> records;
  for (unsigned i = 0; i < get16(font, table + 2); ++i) {
    NameRecord r{&font, table + 6 + 12 * i, table + get16(font, table + 4)};
    if (r.get(NameRecord::NAME_ID) == 6) records.push_back(r);
  }
  return records;
}

// --- Coverage and widths ---

TEST(Font, NameAndGlyphIds) {
  REQUIRE_FONT(SANS);
  const Font font(SANS);
  EXPECT_EQ(font.name(), "DejaVuSans");
  EXPECT_EQ(font.has_glyph(U'A'), 36u);
  EXPECT_EQ(font.has_glyph(U'\u20AC'), 2948u);
  // Only the full-repertoire map has characters beyond the Basic Multilingual Plane.
  EXPECT_EQ(font.has_glyph(U'\U0001D538'), 5495u);
  EXPECT_EQ(font.has_glyph(U'\u0378'), 0u);  // unassigned
  EXPECT_EQ(font.has_glyph(U'\u4E2D'), 0u);  // a Han character DejaVu lacks
  EXPECT_DOUBLE_EQ(font.notdef_advance(), 1229.0 / 2048);
}

TEST(Font, TextLengthSumsAdvancesTimesSize) {
  REQUIRE_FONT(SANS);
  const Font font(SANS);
  struct Case {
    const char* text;
    double size;
    double em;  // expected sum of advances
  };
  const Case cases[] = {
      {"", 11, 0},
      {"A", 11, 1401.0 / 2048},
      {"A", 1, 1401.0 / 2048},
      {"AA\u20AC", 18, (1401.0 * 2 + 1303) / 2048},
      {"\u0416", 10, 2206.0 / 2048},  // two UTF-8 bytes, one character
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(font.text_length(c.text, c.size), c.em * c.size) << c.text << " at " << c.size;
  }
  EXPECT_DOUBLE_EQ(font.text_length("A"), 11 * 1401.0 / 2048) << "the default size is 11";
}

// The fallback face here is DejaVu Sans, the first of the list present on Linux.
TEST(Font, MissingCharactersUseFallbackFaceThenOwnNotdef) {
  REQUIRE_FONT(MATH);
  const Font* fallback = detail::fallback_face();
  if (!fallback || fallback->path() != SANS) GTEST_SKIP() << "the fallback face is not DejaVu Sans";
  EXPECT_FALSE(fallback->fallback());

  struct Case {
    bool fallback;
    const char* text;
    double em;
  };
  const double own_notdef = 364.0 / 1000;
  const Case cases[] = {
      {true, "A", 722.0 / 1000},
      {true, "A\u0416", 722.0 / 1000 + 2206.0 / 2048},  // Zhe from the fallback face, in its em
      {true, "\u0378", own_notdef},                      // in neither font: this font's notdef
      {false, "\u0416", own_notdef},
      {false, "A\u0416\u0378", 722.0 / 1000 + 2 * own_notdef},
  };
  for (const Case& c : cases) {
    const Font font(MATH, 0, c.fallback);
    EXPECT_DOUBLE_EQ(font.text_length(c.text, 10), c.em * 10) << c.text << " with fallback " << c.fallback;
  }
}

TEST(Font, FontWithoutUnicodeMapMapsNothing) {
  REQUIRE_FONT(SANS);
  // Relabel every character map as a Windows symbol map.
  std::string bytes = test::read_file(SANS);
  const std::size_t cmap = table_offset(bytes, "cmap");
  for (unsigned i = 0; i < get16(bytes, cmap + 2); ++i) {
    put16(bytes, cmap + 4 + 8 * i, 3);
    put16(bytes, cmap + 6 + 8 * i, 0);
  }
  test::ScratchDir dir;
  test::write_file(dir / "symbol.ttf", bytes);
  const Font font((dir / "symbol.ttf").string(), 0, false);
  EXPECT_EQ(font.has_glyph(U'A'), 0u);
  EXPECT_DOUBLE_EQ(font.text_length("AB", 1), 2 * 1229.0 / 2048);
}

// --- Names ---

TEST(Font, PostScriptNamePrefersEnglishRecordsThatDecode) {
  REQUIRE_FONT(SANS);
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
    std::string expected;
  };
  // DejaVu Sans holds "DejaVuSans" as Macintosh English, then as Windows US English.
  auto mac_german_with_other_text = [](std::string& font) {
    NameRecord mac = postscript_records(font).at(0);
    mac.set(NameRecord::LANGUAGE, 2);
    mac.text(0) = 'X';
  };
  const Case cases[] = {
      {"untouched", [](std::string&) {}, "DejaVuSans"},
      {"Windows English over an earlier German record", mac_german_with_other_text, "DejaVuSans"},
      {"a German record when the English one does not decode",
       [&](std::string& font) {
         mac_german_with_other_text(font);
         postscript_records(font).at(1).set(NameRecord::LENGTH, 19);  // odd length in UTF-16
       },
       "XejaVuSans"},
      {"no record 6",
       [](std::string& font) {
         for (NameRecord r : postscript_records(font)) r.set(NameRecord::NAME_ID, 106);
       },
       ""},
      {"no name table", [](std::string& font) { font.replace(table_record(font, "name"), 4, "nama"); }, ""},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    std::string bytes = test::read_file(SANS);
    c.edit(bytes);
    const fs::path path = dir / "edited.ttf";
    test::write_file(path, bytes);
    EXPECT_EQ(Font(path.string()).name(), c.expected) << c.what;
  }
}

// --- Collections and failures ---

TEST(Font, CollectionFaceIndexOnlyForCollectionFiles) {
  REQUIRE_FONT(SANS);
  REQUIRE_FONT(MATH);
  test::ScratchDir dir;
  const std::string pair = make_collection({test::read_file(SANS), test::read_file(MATH)});
  test::write_file(dir / "pair.TTC", pair);
  test::write_file(dir / "pair.ttf", pair);  // a collection under another name: index ignored
  const std::string ttc = (dir / "pair.TTC").string();

  struct Case {
    std::string path;
    int index;
    std::string name;
  };
  const Case cases[] = {
      {ttc, 0, "DejaVuSans"},
      {ttc, 1, "DejaVuMathTeXGyre-Regular"},
      {(dir / "pair.ttf").string(), 1, "DejaVuSans"},
      {SANS, 7, "DejaVuSans"},
  };
  for (const Case& c : cases) {
    const Font font(c.path, c.index);
    EXPECT_EQ(font.name(), c.name) << c.path << " face " << c.index;
  }
  EXPECT_DOUBLE_EQ(Font(ttc, 1, false).text_length("A", 1), 722.0 / 1000) << "metrics of the second face";
  for (int index : {2, -1, 0x10000}) {
    EXPECT_THROW(Font(ttc, index), std::runtime_error) << "face " << index;
  }
}

TEST(Font, UnreadableFilesFailNamingTheFile) {
  test::ScratchDir dir;
  test::write_file(dir / "notes.ttf", "These are not the glyphs you are looking for.\n");
  test::write_file(dir / "empty.otf", "");
  if (fs::exists(SANS)) test::write_file(dir / "cut.ttf", test::read_file(SANS).substr(0, 400));
  std::vector<fs::path> paths = {dir / "missing.ttf", dir / "notes.ttf", dir / "empty.otf"};
  if (fs::exists(SANS)) paths.push_back(dir / "cut.ttf");
  for (const fs::path& path : paths) {
    try {
      const Font font(path.string());
      ADD_FAILURE() << path << " opened as " << font.name();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qd::pdf
