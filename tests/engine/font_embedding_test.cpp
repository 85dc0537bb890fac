// Faces embedded in Word files: the key Word undoes them with, what the subset
// keeps, what a face's licence bits allow, and which runs bring a face along.
#include "engine/font_embedding.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docx.h"
#include "engine/office_fonts.h"
#include "fonts/fontid.h"
#include "support/docx_check.h"
#include "support/sfnt_bytes.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Installed face files that the tests read directly; the bold sans face and the Arabic face are
// also packed into a collection below.
const std::string NASKH = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr std::string_view KEY = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// What FreeType makes of font bytes: its family and the characters it maps.
struct Opened {
  std::string family;
  std::set<char32_t> chars;
  // Taken from the face's own glyph count, so a subset can be shown to hold fewer glyphs than the
  // whole face.
  long glyphs = 0;
};

std::optional<Opened> open_with_freetype(const std::vector<std::uint8_t>& bytes) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  const std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> owned_library(library, FT_Done_FreeType);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) return std::nullopt;
  const std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> owned_face(face, FT_Done_Face);
  // FreeType may leave family_name null, so an empty family stands in rather than constructing a
  // string from null.
  Opened opened{face->family_name ? face->family_name : "", {}, face->num_glyphs};
  FT_UInt glyph = 0;
  // Walks the face's character map in code order; a face with no mapped characters returns glyph 0
  // at once and leaves the set empty.
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
    opened.chars.insert(static_cast<char32_t>(c));
  }
  return opened;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::set<char32_t> chars_of(const std::u32string& text) { return {text.begin(), text.end()}; }

// The characters of the face in `path` among `wanted`.
std::set<char32_t> mapped_of(const std::string& path, int index, const std::set<char32_t>& wanted) {
  // Filters `wanted` through the face's character map, so a character the face lacks, such as
  // U+0915 in the Latin face below, drops out of the expected set.
  const auto cmap = qd::fonts::cmap(path, index);
  std::set<char32_t> mapped;
  for (const char32_t c : wanted) {
    if (cmap->contains(c)) mapped.insert(c);
  }
  return mapped;
}

std::vector<std::uint8_t> undone(std::vector<std::uint8_t> odttf, const std::string& key) {
  obfuscate(odttf, key);
  return odttf;
}

// The key's hex digits are read from the end in pairs, so the trailing "FF" becomes byte 0 and the
// leading "00" becomes byte 15; lower-case digits give the same bytes.
TEST(FontKey, BytesApplyFromTheLastPairOfDigits) {
  const auto bytes = font_key_bytes(KEY);
  const std::array<std::uint8_t, 16> expected{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88,
                                              0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(font_key_bytes("{00112233-4455-6677-8899-aabbccddeeff}"), expected);
}

TEST(FontKey, RejectsWhatIsNoBracedGuid) {
  // Rejected in turn: empty, no braces, a short last group, wrongly sized groups, a non-hex digit
  // and a wrong closing bracket.
  for (const std::string_view key : {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                                     "{0011223344-55-6677-8899-AABBCCDDEEFF}", "{00112233-4455-6677-8899-AABBCCDDEEFG}",
                                     "{00112233-4455-6677-8899-AABBCCDDEEFF)"}) {
    EXPECT_THROW(font_key_bytes(key), std::invalid_argument) << key;
  }
}

TEST(FontKey, FreshKeysAreValidAndDiffer) {
  const std::string one = new_font_key(), two = new_font_key();
  EXPECT_NO_THROW(font_key_bytes(one)) << one;
  // Two calls give different keys; the test relies on fresh keys not repeating.
  EXPECT_NE(one, two);
}

// font_key_for must be a pure function of the use, so rewriting the same file reproduces the same
// bytes, while changing any one field (family, style, path, index or characters) must change the
// key.
TEST(FontKey, AUseHasTheSameKeyEveryTimeAndNoOtherUseHasIt) {
  const FaceUse use{"DejaVu Sans", FontStyle::regular, "/fonts/DejaVuSans.ttf", 0, {U'a', U'b'}};
  const std::string key = font_key_for(use);
  EXPECT_NO_THROW(font_key_bytes(key)) << key;
  EXPECT_EQ(font_key_for(use), key) << "a file written again embeds the same bytes";
  // Five copies, each changed in exactly one field, so a failure names the field the key ignores.
  std::vector<FaceUse> others(5, use);
  others[0].family = "DejaVu Serif";
  others[1].style = FontStyle::bold;
  others[2].path = "/fonts/DejaVuSans-Bold.ttf";
  others[3].index = 1;
  others[4].chars.insert(U'c');
  for (const FaceUse& other : others) EXPECT_NE(font_key_for(other), key) << other.family << " " << other.path;
}

// With KEY, byte 0 (value 0) becomes 0x00 ^ 0xFF = 0xFF and byte 17 becomes 17 ^ key[1] = 0x11 ^
// 0xEE; bytes 32 to 39 are left alone, and a 31-byte font is refused.
TEST(Obfuscate, XorsTheFirst32BytesOnlyAndUndoesItself) {
  std::vector<std::uint8_t> font(40);
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i);
  const auto original = font;
  obfuscate(font, KEY);
  const auto key = font_key_bytes(KEY);
  for (std::size_t i = 0; i < font.size(); ++i) {
    const std::uint8_t expected = i < 32 ? static_cast<std::uint8_t>(original[i] ^ key[i % 16]) : original[i];
    EXPECT_EQ(font[i], expected) << "byte " << i;
  }
  obfuscate(font, KEY);
  EXPECT_EQ(font, original);
  std::vector<std::uint8_t> short_font(31);
  EXPECT_THROW(obfuscate(short_font, KEY), std::invalid_argument);
}

TEST(EmbedFace, SubsetHoldsTheCharactersUsedBehindTheKey) {
  ScratchDir dir;
  // The second face of a collection, to show the face is taken by its index.
  const std::string collection = (dir / "pair.ttc").string();
  // Index 0 of this collection is the bold sans face, so finding the Arabic family proves that
  // index 1 was taken.
  test::write_file(collection, test::make_collection({test::read_file(SANS_BOLD), test::read_file(NASKH)}));
  struct Case {
    const char* name;
    std::string path;
    int index;
    std::u32string text;
    std::string family;
  };
  // The third case's U+0915 is not in the Latin face, so the subset must simply leave it out
  // rather than fail.
  const Case cases[] = {
      {"Arabic with brackets, which right to left text shows mirrored", NASKH, 0, U"مرحبا (بالعالم) 2024",
       "Noto Naskh Arabic"},
      {"Latin", SANS, 0, U"Hello, world", "DejaVu Sans"},
      {"a character the face lacks", SANS, 0, U"ab\u0915", "DejaVu Sans"},
      {"member of a collection", collection, 1, U"سلام", "Noto Naskh Arabic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FaceUse use{c.family, FontStyle::regular, c.path, c.index, chars_of(c.text)};
    const std::string key = new_font_key();
    const auto embedded = embed_face(use, key, standard_streams());
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->key, key);
    EXPECT_TRUE(embedded->subset);
    // Stored as it is, the part is no font; with the key it is one.
    EXPECT_FALSE(open_with_freetype(embedded->odttf));
    const auto opened = open_with_freetype(undone(embedded->odttf, key));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->family, c.family);
    // The expected characters are those kept for the run (used ones plus mirrored partners),
    // narrowed to the ones the source face maps.
    EXPECT_EQ(opened->chars, mapped_of(c.path, c.index, characters_to_keep(use.chars)));
    // A subset must hold fewer glyphs than the face file it came from.
    EXPECT_LT(opened->glyphs, open_with_freetype(bytes_of(test::read_file(c.path)))->glyphs);
  }
}

TEST(EmbedFace, KeepsMirroredFormsOfTheCharactersUsed) {
  // Each character that has a mirrored partner brings it along, so '(' adds ')' and U+00AB adds
  // U+00BB, while 'a' adds nothing.
  EXPECT_EQ(characters_to_keep({U'(', U'a', U'\u00AB'}), (std::set<char32_t>{U'(', U')', U'a', U'\u00AB', U'\u00BB'}));
}

TEST(EmbedFace, FollowsTheLicenceBitsOfTheFace) {
  struct Case {
    std::uint16_t fs_type;
    std::optional<bool> subset;  // none: not embedded
  };
  const Case cases[] = {
      {0x0000, true},          // installable
      {0x0008, true},          // editable
      {0x000A, true},          // restricted and editable: the least restrictive bit counts
      {0x0002, std::nullopt},  // restricted licence
      {0x0004, std::nullopt},  // preview and print only
      {0x0100, false},         // no subsetting: embedded whole
      {0x0108, false},
      {0x0200, std::nullopt},  // bitmaps only, and the face has outlines
      {0x0302, std::nullopt},
  };
  std::string font = test::read_file(NASKH);
  // Reads the OS/2 table's offset from its table record (offset field at +8); the face's fsType
  // licence bits sit 8 bytes into that table.
  const std::size_t os2 = test::get32(font, test::table_record(font, "OS/2") + 8);
  const std::set<char32_t> used = chars_of(U"كتاب");
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs_type);
    // The same buffer is rewritten for every case, and each case sets the whole fsType field, so
    // no bits carry over from the previous case.
    test::put16(font, os2 + 8, c.fs_type);
    const std::string path = (dir / ("fs" + std::to_string(c.fs_type) + ".ttf")).string();
    test::write_file(path, font);
    const auto embedded =
        embed_face({"Noto Naskh Arabic", FontStyle::regular, path, 0, used}, std::string(KEY), standard_streams());
    // A case with no expected subset value must not be embedded at all; embedding and expectation
    // must agree before the contents are compared.
    ASSERT_EQ(embedded.has_value(), c.subset.has_value());
    if (!embedded) continue;
    EXPECT_EQ(embedded->subset, *c.subset);
    const auto opened = open_with_freetype(undone(embedded->odttf, std::string(KEY)));
    ASSERT_TRUE(opened);
    const auto whole = open_with_freetype(bytes_of(font));
    if (*c.subset) {
      // When subset, exactly the used Arabic letters remain.
      EXPECT_EQ(opened->chars, used);
    } else {
      // A face that forbids subsetting goes in whole, with every character and glyph of the file.
      EXPECT_EQ(opened->chars, whole->chars);
      EXPECT_EQ(opened->glyphs, whole->glyphs);
    }
  }
}

TEST(EmbedFace, FacesThatCannotBeReadAreLeftOut) {
  ScratchDir dir;
  const std::string junk = (dir / "junk.ttf").string();
  // 4096 bytes of 'x' are no font, and the second path does not exist; both must yield nothing
  // rather than throw.
  test::write_file(junk, std::string(4096, 'x'));
  for (const std::string& path : {junk, (dir / "missing.ttf").string()}) {
    EXPECT_FALSE(embed_face({"Junk", FontStyle::regular, path, 0, {U'a'}}, new_font_key(), standard_streams())) << path;
  }
  // A face index the Arabic file does not hold is also left out.
  EXPECT_FALSE(
      embed_face({"Noto Naskh Arabic", FontStyle::regular, NASKH, 3, {U'a'}}, new_font_key(), standard_streams()));
}

TEST(EveryoneHas, StandardFamiliesWithoutCaseAndNoOthers) {
  // Matching ignores case, but a name that only starts with a standard family, such as "Arial X",
  // does not count.
  for (const std::string_view family : {"Arial", "times new roman", "Calibri", "Helvetica", "Courier", "Symbol"}) {
    EXPECT_TRUE(everyone_has(family)) << family;
  }
  for (const std::string_view family : {"Noto Naskh Arabic", "Amiri", "DejaVu Sans", "Liberation Serif", "Arial X"}) {
    EXPECT_FALSE(everyone_has(family)) << family;
  }
}

TEST(NoteRun, GathersCharactersPerFamilyAndStyle) {
  std::vector<FaceUse> uses;
  // Runs merge by family and style: the third run joins the first entry, keeping its path "/a.ttf"
  // and adding only the new character. Its two UTF-8 bytes decode to the single U+0627 in the
  // expected set; the bold run stays a separate second entry.
  note_run(uses, "Amiri", FontStyle::regular, "/a.ttf", 0, "ab");
  note_run(uses, "Amiri", FontStyle::bold, "/a-bold.ttf", 0, "c");
  note_run(uses, "Amiri", FontStyle::regular, "/other.ttf", 0, "b\xD8\xA7");
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0].path, "/a.ttf");
  EXPECT_EQ(uses[0].chars, (std::set<char32_t>{U'a', U'b', U'\u0627'}));
  EXPECT_EQ(uses[1].style, FontStyle::bold);
  EXPECT_EQ(uses[1].chars, std::set<char32_t>{U'c'});
}

// ---- Whole files ----------------------------------------------------------

LinePtr line_of(const std::string& text, const std::string& font, bool bold = false) {
  // A single 12 pt span whose box is also the line's box, enough for the writer to place and
  // measure it.
  auto line = std::make_shared<Line>();
  Span span;
  span.text = text;
  span.font = font;
  span.size = 12;
  span.bold = bold;
  span.bbox = {72, 100, 300, 114};
  line->spans.push_back(span);
  line->bbox = span.bbox;
  return line;
}

// Writes a one-page US Letter model (612 by 792 points), turns every structural problem the
// checker finds into a test failure, and returns the package's parts by name.
std::map<std::string, std::string> written(const std::vector<LinePtr>& lines) {
  PageModel page;
  page.number = 1;
  page.width = 612;
  page.height = 792;
  for (const auto& line : lines) page.lines.push_back(line);
  ScratchDir dir;
  const auto path = dir / "out.docx";
  write_docx({page}, path, standard_streams());
  for (const auto& problem : test::docx_problems(path)) ADD_FAILURE() << problem;
  return test::read_zip(path);
}

TEST(WriteDocxFonts, EmbedsTheFaceOfAFamilyTheReaderMayLack) {
  // The Arabic run needs its face embedded; the bold heading maps to a standard family, so exactly
  // one font part may appear.
  const auto parts = written({line_of("مرحبا", "NotoNaskhArabic-Regular"), line_of("Title", "Helvetica-Bold", true)});
  ASSERT_TRUE(parts.contains("word/fonts/font1.odttf"));
  EXPECT_FALSE(parts.contains("word/fonts/font2.odttf"));  // Arial is everyone's
  pugi::xml_document table;
  ASSERT_TRUE(table.load_string(parts.at("word/fontTable.xml").c_str()));
  const auto font = table.child("w:fonts").find_child_by_attribute("w:font", "w:name", "Noto Naskh Arabic");
  const auto embed = font.child("w:embedRegular");
  ASSERT_TRUE(embed);
  // rId1 must match the font relationship in fontTable.xml.rels checked below, which points at
  // fonts/font1.odttf.
  EXPECT_STREQ(embed.attribute("r:id").value(), "rId1");
  EXPECT_STREQ(embed.attribute("w:subsetted").value(), "1");
  // A reader undoes the part with the key stored in this attribute, so the test uses it too
  // instead of any known key.
  const std::string key = embed.attribute("w:fontKey").value();
  const auto odttf = parts.at("word/fonts/font1.odttf");
  const auto opened = open_with_freetype(undone({odttf.begin(), odttf.end()}, key));
  ASSERT_TRUE(opened);
  // The subset holds the run's letters and nothing more.
  EXPECT_EQ(opened->chars, chars_of(U"مرحبا"));
  const std::string rels = parts.at("word/_rels/fontTable.xml.rels");
  EXPECT_NE(rels.find(R"(Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/font" )"
                      R"(Target="fonts/font1.odttf")"),
            std::string::npos)
      << rels;
  const std::string settings = parts.at("word/settings.xml");
  // The two embedding flags follow the zoom element in this order.
  EXPECT_NE(settings.find("<w:zoom w:percent=\"100\"/><w:embedTrueTypeFonts/><w:saveSubsetFonts/>"), std::string::npos)
      << settings;
  // Without this content type for the odttf extension the font parts would have no declared type.
  EXPECT_NE(parts.at("[Content_Types].xml")
                .find(R"(Extension="odttf" ContentType="application/vnd.openxmlformats-officedocument.obfuscatedFont")"),
            std::string::npos);
}

TEST(WriteDocxFonts, AnEmbeddedStandInAlsoHoldsTheTextOfTheFamilyItStandsFor) {
  // "Liberation Serif" is embedded for its own run; Times New Roman's run is
  // measured in the same face, which is what a reader without Times New Roman
  // is shown, and the word processor then takes the embedded subset for it.
  const LinePtr own = line_of("Liberation", "LiberationSerif");
  const LinePtr standard = line_of("QWZjk", "Times-Roman");
  const qd::fonts::Face* own_face = face_for(own->spans[0], nullptr);
  const qd::fonts::Face* standard_face = face_for(standard->spans[0], nullptr);
  // The claim only holds where both runs resolve to the same installed file; elsewhere there is
  // nothing shared to test.
  if (own_face == nullptr || standard_face == nullptr || own_face->path() != standard_face->path()) {
    GTEST_SKIP() << "Times New Roman is not measured in Liberation Serif here";
  }
  const auto parts = written({own, standard});
  pugi::xml_document table;
  ASSERT_TRUE(table.load_string(parts.at("word/fontTable.xml").c_str()));
  const auto embed = table.child("w:fonts")
                         .find_child_by_attribute("w:font", "w:name", "Liberation Serif")
                         .child("w:embedRegular");
  ASSERT_TRUE(embed);
  const auto odttf = parts.at("word/fonts/font1.odttf");
  const auto opened = open_with_freetype(undone({odttf.begin(), odttf.end()}, embed.attribute("w:fontKey").value()));
  ASSERT_TRUE(opened);
  // Letters from both runs, including "QWZjk", which only the standard family's run uses, must be
  // in the one subset.
  for (const char32_t c : std::u32string_view(U"LiberationQWZjk")) EXPECT_TRUE(opened->chars.contains(c)) << static_cast<char>(c);
}

TEST(WriteDocxFonts, StandardFamiliesAreNeverEmbedded) {
  // Each measured in an installed face of its own metrics, never embedded.
  const auto parts = written({line_of("Body text", "Times-Roman"), line_of("Heading", "Helvetica-Bold", true),
                              line_of("code()", "CourierNewPSMT"), line_of("Caption", "Calibri")});
  // No font parts, no font relationships, no embed elements in the font table and no embedding
  // flags in the settings.
  for (const auto& [name, bytes] : parts) EXPECT_FALSE(name.starts_with("word/fonts/")) << name;
  EXPECT_FALSE(parts.contains("word/_rels/fontTable.xml.rels"));
  EXPECT_EQ(parts.at("word/fontTable.xml").find("w:embed"), std::string::npos);
  EXPECT_EQ(parts.at("word/settings.xml").find("embedTrueTypeFonts"), std::string::npos);
}

}  // namespace
}  // namespace qd::engine
