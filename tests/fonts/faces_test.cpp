/*
 * Checks the font face layer: name keys and style words, a face table and family index built from
 * listings made up in the tests, picking and resolving PDF font names, Word-style names taken from
 * a face's style or its font's naming table, folder scans and Arabic coverage, and the faces
 * fontconfig lists on this machine. The made-up listings go through detail::build_table and
 * detail::build_families, so those tests do not depend on what is installed. Tests that read real
 * fonts skip through GTEST_SKIP when the DejaVu or URW files are absent, and with_names writes new
 * naming tables into copies of an installed font.
 */
#include "fonts/faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sfnt_bytes.h"
#include "support/test_support.h"

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;
using detail::InstalledMember;

// Absolute install paths; every test that opens these files guards itself with REQUIRE_FONT, so on
// a machine without them it is skipped, not failed.
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";
const std::string SANS = DEJAVU + "DejaVuSans.ttf";
const std::string SANS_BOLD = DEJAVU + "DejaVuSans-Bold.ttf";
const std::string SERIF = DEJAVU + "DejaVuSerif.ttf";

// GTEST_SKIP returns from the enclosing function, so the macro ends a test only when written
// directly in the test body, not inside a helper.
#define REQUIRE_FONT(path) \
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed"

// Turns a null result into "(none)", so the tables can state a face or no face as one string, and
// a failure prints the PostScript name.
std::string describe(const Face* face) { return face ? face->ps : "(none)"; }

// --- Names and style words ---

TEST(FaceNames, NormalisedKeys) {
  // Keys keep only lower-case a-z and 0-9 after lowering: "Times-Roman,Bold 2" loses its hyphen,
  // comma and space but keeps the 2.
  const std::pair<const char*, const char*> cases[] = {
      {"DIN Next LT Arabic", "dinnextltarabic"},
      {"DINNextLTArabic", "dinnextltarabic"},
      {"Times-Roman,Bold 2", "timesromanbold2"},
      {"", ""},
      {"\u00DCber Sans", "bersans"},  // letters outside a-z go
      {"\u212Aabel", "kabel"},        // the Kelvin sign lowers to k
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(norm(text), key) << text;
}

TEST(FaceNames, WeightAndSlantWords) {
  struct Case {
    const char* style;
    std::optional<int> weight;
    bool italic;
  };
  // Weights follow the 100 to 900 scale, and a style with no weight word gives nullopt rather than
  // 400, leaving the weight to the caller; "Boldface" shows that a weight word is found inside a
  // longer word, and Oblique and Slanted count as italic.
  const Case cases[] = {
      {"SemiBold Italic", 600, true},  // semibold is met before bold
      {"ExtraBold", 800, false},
      {"Ultra Light", 200, false},
      {"Demi", 600, false},
      {"Book Oblique", 400, true},
      {"Thin", 100, false},
      {"Medium", 500, false},
      {"Black Slanted", 900, true},
      {"Boldface", 700, false},
      {"Condensed", std::nullopt, false},
      {"Italic", std::nullopt, true},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(style_weight(c.style), c.weight) << c.style;
    EXPECT_EQ(style_italic(c.style), c.italic) << c.style;
  }
}

TEST(FaceNames, SplitName) {
  struct Case {
    const char* name;
    const char* family;
    const char* style;
  };
  // Without a comma or hyphen, a trailing weight word is cut off and returned in lower case, the
  // family keeping whatever came before it, trailing space included; a name ending in no such word
  // comes back whole with an empty style.
  const Case cases[] = {
      {"Montserrat-SemiBoldItalic", "Montserrat", "SemiBoldItalic"},
      {"Arial,Bold", "Arial", "Bold"},
      {"Arial,Bold-Extra", "Arial", "Bold-Extra"},  // a comma goes before a hyphen
      {"A-B-Bold", "A-B", "Bold"},                  // the last hyphen
      {",Bold", ",Bold", ""},                       // nothing before the comma, no hyphen
      {",Foo-Bold", ",Foo", "Bold"},
      {"ArialBlack", "Arial", "black"},  // the weight word in lower case
      {"Arial Black", "Arial ", "black"},
      {"Foo_Bold.", "Foo_", "bold"},  // trailing punctuation does not shift the cut
      {"TimesNewRomanPSMT", "TimesNewRomanPSMT", ""},
      {"Arbold", "Arbold", ""},  // too short to leave a family
      {"Type3 (988 0 R)", "Type3 (988 0 R)", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_name(c.name), std::make_pair(std::string(c.family), std::string(c.style))) << c.name;
  }
}

TEST(FaceNames, StripStyleWords) {
  // Style words come off the end of a key, pass after pass, while at least three characters
  // remain: "abcbold" gives "abc" but "abbold" stays, and "boldbold" keeps one bold because a
  // second cut would leave nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"arialblack", "arial"},
      {"timesnewromanpsmt", "timesnew"},           // psmt, then roman in a second pass
      {"robotoextrabolditalic", "robotoextra"},    // italic then bold; extrabold was passed
      {"psmt", "psmt"},
      {"abcbold", "abc"},
      {"abbold", "abbold"},  // would leave two characters
      {"helveticaneue", "helveticaneue"},
      {"robotoextrabold", "roboto"},  // extrabold is tried before bold
      {"dinnextltarabicmedium", "dinnextltarabic"},
      {"boldbold", "bold"},
      {"dejavusanscondensedbold", "dejavusans"},
      {"arialbolditalic", "arial"},
      {"notosansvariable", "notosans"},
      {"", ""},
  };
  for (const auto& [key, stripped] : cases) EXPECT_EQ(strip_style_words(key), stripped) << key;
}

// --- Table, families, choosing and resolving, on a listing made up here ---

struct MadeUpFaces {
  // Declared before index, and members are built in declaration order, so build_families always
  // receives a finished table.
  FaceTable table;
  FamilyIndex index;

  explicit MadeUpFaces(const std::vector<InstalledMember>& listed)
      : table(detail::build_table(listed)), index(detail::build_families(table)) {}

  const Face* resolve(std::string_view name, bool bold = false, bool italic = false) const {
    return resolve_in(table, index, name, bold, italic);
  }
  // Turns the index's face pointers into PostScript names, so whole member lists, order included,
  // compare with EXPECT_EQ.
  std::vector<std::string> members(std::string_view family) const {
    std::vector<std::string> names;
    for (const Face* face : members_in(index, family)) names.push_back(face->ps);
    return names;
  }
};

TEST(FaceTable, WeightAndSlantFromStyleWordsElseFromTheList) {
  // Style words override the listed numbers where they speak: "Medium Italic" turns a listed 400
  // upright into 500 italic, "Caption" names nothing so its listed 700 italic stands, and
  // "Oblique" sets italic while the listed 400 stays.
  const MadeUpFaces faces({
      {"Poppins", "Medium Italic", "Poppins-MediumItalic", 400, false},
      {"Poppins", "Caption", "Poppins-Caption", 700, true},
      {"Poppins", "Oblique", "Poppins-Oblique", 400, false},
  });
  struct Case {
    const char* ps;
    int weight;
    bool italic;
  };
  for (const Case& c : {Case{"Poppins-MediumItalic", 500, true}, Case{"Poppins-Caption", 700, true},
                        Case{"Poppins-Oblique", 400, true}}) {
    const Face* face = faces.table.find(c.ps);
    ASSERT_NE(face, nullptr) << c.ps;
    EXPECT_EQ(face->weight, c.weight) << c.ps;
    EXPECT_EQ(face->italic, c.italic) << c.ps;
  }
}

TEST(FaceTable, RepeatedNameKeepsTheWeightTheNameImplies) {
  const MadeUpFaces faces({
      {"First", "Regular", "Foo-Bold", 400, false},
      {"Middle", "Regular", "Foo-Regular", 400, false},
      {"Second", "Bold", "Foo-Bold", 700, false},        // nearer 700: replaces, keeps the place
      {"Later", "Regular", "Foo-Regular", 400, false},   // a tie: the first stays
      {"First", "Medium", "Foo", 500, false},
      {"Second", "Regular", "Foo", 400, false},          // no weight word in "Foo": 400 wanted
  });
  // Table order is the order in which each PostScript name first appears; a replacing entry takes
  // over the earlier slot, so Foo-Bold stays at index 0 though its winning entry came third.
  std::vector<std::string> order;
  for (const auto& face : faces.table.faces) order.push_back(face->family + " " + face->ps);
  EXPECT_EQ(order, (std::vector<std::string>{"Second Foo-Bold", "Middle Foo-Regular", "Second Foo"}));
  // find returns the very object the faces vector owns, so its pointer equals the one held at
  // index 0.
  EXPECT_EQ(faces.table.find("Foo-Bold"), faces.table.faces[0].get());
}

// Families as they meet in the index: Arial before its style-named offshoots.
const std::vector<InstalledMember> ARIAL_AND_FRIENDS = {
    {"Arial", "Regular", "ArialMT", 400, false},
    {"Arial", "Bold", "Arial-BoldMT", 700, false},
    {"Arial", "Italic", "Arial-ItalicMT", 400, true},
    {"Arial Black", "Regular", "Arial-Black", 900, false},
    {"Arial Narrow", "Regular", "ArialNarrow", 400, false},
    {"Arial Narrow", "Bold", "ArialNarrow-Bold", 700, false},
    {"Helvetica Neue", "Regular", "HelveticaNeue", 400, false},
    {"Montserrat", "Regular", "Montserrat-Regular", 400, false},
    {"Montserrat", "Medium", "Montserrat-Medium", 500, false},
    {"Montserrat", "SemiBold Condensed", "Montserrat-SemiBoldCondensed", 600, false},
    {"Montserrat", "Bold", "Montserrat-Bold", 700, false},
    {"Montserrat", "SemiBold Italic", "Montserrat-SemiBoldItalic", 600, true},
    {"Poppins", "Regular", "Poppins-Regular", 400, false},
    {"Poppins", "Medium", "Poppins-Medium", 500, false},
    {"Poppins", "SemiBold", "Poppins-SemiBold", 600, false},
    {"DIN Next LT Arabic", "Regular", "DINNextLTArabic-Regular", 400, false},
    {"DIN Next LT Arabic", "Bold", "DINNextLTArabic-Bold", 700, false},
    {"Segoe UI", "Regular", "SegoeUI", 400, false},
    {"Corporate Sans", "Bold", "Corp-Bold", 700, false},
    {"\u601D\u6E90\u9ED1\u4F53", "Regular", "SourceHanSansSC-Regular", 400, false},
};

TEST(FaceFamilies, MembersByKeyStrippedKeyOrLongPrefix) {
  const MadeUpFaces faces(ARIAL_AND_FRIENDS);
  using Names = std::vector<std::string>;
  // The offshoot families Arial Black and Arial Narrow are members of "Arial" too, after its own
  // three faces, while the full key of "Arial Narrow" gives that family alone.
  const Names arial_all = {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-Black", "ArialNarrow",
                           "ArialNarrow-Bold"};
  struct Case {
    const char* family;
    Names members;
  };
  // A prefix match works both ways once eight characters agree: "helvetic" begins a key, and the
  // key "helveticaneue" begins the longer asked name.
  const Case cases[] = {
      {"Arial", arial_all},
      {"ArialMT", arial_all},  // no such key: the stripped one
      {"Arial Narrow", {"ArialNarrow", "ArialNarrow-Bold"}},
      {"Helvetic", {"HelveticaNeue"}},  // eight characters begin a key
      {"HelveticaNeueDeskInterface", {"HelveticaNeue"}},
      {"Helvet", {}},  // too short to guess from
      {"Courier", {}},
      {"", {}},
      {"\u601D\u6E90\u9ED1\u4F53", {}},  // no key in a-z and 0-9
  };
  for (const Case& c : cases) EXPECT_EQ(faces.members(c.family), c.members) << c.family;
}

TEST(FacePick, CostOfWeightSlantAndWidth) {
  const MadeUpFaces faces({
      {"T", "Regular", "T-Regular", 400, false},
      {"T", "Bold Italic", "T-BoldItalic", 700, true},
      {"T", "Bold Condensed", "T-BoldCondensed", 700, false},
  });
  const std::vector<const Face*> all = members_in(faces.index, "T");
  struct Case {
    int weight;
    bool italic;
    bool widths;
    const char* expected;
  };
  // Costs traced from these cases: weight distance, plus 1000 for the wrong slant, plus 300 for
  // the condensed cut when widths is false. At 600 upright, Regular costs 200, the condensed cut
  // 100 + 300 and Bold Italic 100 + 1000; with widths set, the condensed cut wins at 700, so its
  // charge there is under Regular's 300.
  const Case cases[] = {
      {700, false, false, "T-Regular"},  // 300 each for Regular and the condensed cut: the first wins
      {700, false, true, "T-BoldCondensed"},
      {700, true, false, "T-BoldItalic"},
      {400, true, false, "T-BoldItalic"},  // 300 beats 1000
      {600, false, false, "T-Regular"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(pick(all, c.weight, c.italic, c.widths)), c.expected)
        << c.weight << (c.italic ? " italic" : "") << (c.widths ? " widths" : "");
  }
  // With only Regular and Bold Italic, an upright 700 still takes Regular.
  EXPECT_EQ(describe(pick(std::vector<const Face*>{all[0], all[1]}, 700)), "T-Regular");
  EXPECT_EQ(pick({}, 400), nullptr);
}

TEST(FaceResolve, PdfFontNames) {
  const MadeUpFaces faces(ARIAL_AND_FRIENDS);
  struct Case {
    const char* name;
    bool bold;
    bool italic;
    const char* expected;
  };
  // Surrounding spaces and tabs and a subset prefix such as "ABCDEF+" go first; the whole name is
  // then tried as a PostScript name, ignoring the flags, and otherwise commas turn to hyphens and
  // the name splits into family and style, style words setting weight and slant before the flags
  // do. "Poppins-Light" asks 300, so Regular at 100 beats Medium at 200; "DINNextLTArabic-Medium"
  // asks 500, so Regular at 100 beats Bold at 200.
  const Case cases[] = {
      {"ArialMT", false, false, "ArialMT"},
      {" ABCDEF+Arial-BoldMT\t", false, false, "Arial-BoldMT"},
      {"ArialMT", true, true, "ArialMT"},  // an exact name ignores the flags
      {"Arial,Bold", false, false, "Arial-BoldMT"},
      {"Arial-Black", false, false, "Arial-Black"},
      {"Arial,Black", false, false, "Arial-Black"},  // commas become hyphens
      {"Corp,Bold", false, false, "Corp-Bold"},
      {"Corp Bold", false, false, "(none)"},  // no family "Corp" to fall back on
      {"Segoe UI", false, false, "SegoeUI"},  // spaces removed
      {"Segoe-UI", false, false, "SegoeUI"},  // "Segoe" finds nothing; the whole name does
      // The condensed 600 costs 300; Medium and Bold tie at 100 and the first listed wins.
      {"ABCDEF+Montserrat-SemiBold", false, false, "Montserrat-Medium"},
      {"Montserrat-CondensedSemiBold", false, false, "Montserrat-SemiBoldCondensed"},
      {"Montserrat", false, true, "Montserrat-SemiBoldItalic"},
      {"Montserrat-Italic", false, false, "Montserrat-SemiBoldItalic"},
      {"Poppins", false, false, "Poppins-Regular"},
      {"Poppins", true, false, "Poppins-SemiBold"},  // nearest 700
      {"Poppins-Light", true, false, "Poppins-Regular"},  // a weight word beats the flag
      {"DINNextLTArabic-Medium", false, false, "DINNextLTArabic-Regular"},
      {"DIN Next LT Arabic", true, false, "DINNextLTArabic-Bold"},
      {"ArialNarrow-Italic", false, false, "ArialNarrow"},
      {"Helvetica", false, false, "HelveticaNeue"},  // a key of nine characters begins "helveticaneue"
      {"Courier", false, false, "(none)"},
      {"Type3 (988 0 R)", false, false, "(none)"},
      {"", false, false, "(none)"},
      {"ABCDEF+", false, false, "(none)"},
      {"  ", true, false, "(none)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(faces.resolve(c.name, c.bold, c.italic)), c.expected)
        << '"' << c.name << '"' << (c.bold ? " bold" : "") << (c.italic ? " italic" : "");
  }
}

// --- Word names ---

TEST(FaceOffice, FromStyleWithoutAFile) {
  struct Case {
    const char* style;
    bool italic;
    OfficeName expected;
  };
  // Without a file the Word name comes from the style: Regular, Bold, Italic and Bold Italic
  // become flags on the bare family, while other words stay in the family name in their order, and
  // only the slant word, Italic or Oblique, even in capitals, moves to the italic flag.
  const Case cases[] = {
      {"Regular", false, {"Poppins", false, false}},
      {"Bold", false, {"Poppins", true, false}},
      {"Italic", true, {"Poppins", false, true}},
      {"Bold Italic", true, {"Poppins", true, true}},
      {"Medium", false, {"Poppins Medium", false, false}},
      {"Medium Italic", true, {"Poppins Medium", false, true}},
      {"SemiBold", false, {"Poppins SemiBold", false, false}},
      {"Oblique", true, {"Poppins", false, true}},
      {"Bold Oblique", true, {"Poppins Bold", false, true}},  // not a four-style name
      {"Condensed ITALIC Display", true, {"Poppins Condensed Display", false, true}},
  };
  for (const Case& c : cases) {
    // Each case builds its own face with the case's slant and passes no path, so only the style is
    // read.
    const Face face("Poppins", c.style, "Poppins-X", 400, c.italic);
    EXPECT_EQ(detail::office_names(face, std::nullopt), c.expected) << c.style;
  }
}

// One record of an OpenType naming table; ids 1, 2 and 6 are the family, subfamily and PostScript
// names.
struct NameEntry {
  unsigned platform;
  unsigned encoding;
  unsigned language;
  unsigned id;
  std::string text;  // ASCII
};

// `font` with its naming table replaced by one holding just `entries`.
std::string with_names(std::string font, const std::vector<NameEntry>& entries) {
  // Format 0 layout: a six-byte header with the format left at zero, the record count at 2 and the
  // storage offset at 4, then twelve bytes per record, then the strings, which is why the offset
  // equals the header plus the records.
  std::string table(6 + 12 * entries.size(), '\0');
  std::string storage;
  test::put16(table, 2, static_cast<unsigned>(entries.size()));
  test::put16(table, 4, static_cast<unsigned>(table.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NameEntry& e = entries[i];
    std::string bytes;
    for (char c : e.text) {
      if (e.platform != 1) bytes += '\0';  // UTF-16BE outside the Macintosh platform
      bytes += c;
    }
    // Record fields in order: platform, encoding, language, name id, string length and offset into
    // storage.
    const std::size_t at = 6 + 12 * i;
    test::put16(table, at, e.platform);
    test::put16(table, at + 2, e.encoding);
    test::put16(table, at + 4, e.language);
    test::put16(table, at + 6, e.id);
    test::put16(table, at + 8, static_cast<unsigned>(bytes.size()));
    test::put16(table, at + 10, static_cast<unsigned>(storage.size()));
    storage += bytes;
  }
  table += storage;
  // Padding to a multiple of four lets the appended table start aligned; the existing "name"
  // directory entry is pointed at it, offset at +8 and length at +12, and the old table's bytes
  // stay in place, no longer referenced.
  font.resize((font.size() + 3) / 4 * 4, '\0');
  const std::size_t record = test::table_record(font, "name");
  test::put32(font, record + 8, static_cast<std::uint32_t>(font.size()));
  test::put32(font, record + 12, static_cast<std::uint32_t>(table.size()));
  return font + table;
}

std::vector<NameEntry> windows_names(const std::string& family, const std::string& subfamily, const std::string& ps) {
  // Windows platform 3, Unicode BMP encoding 1, US English language 0x409, for family, subfamily
  // and PostScript name.
  return {{3, 1, 0x409, 1, family}, {3, 1, 0x409, 2, subfamily}, {3, 1, 0x409, 6, ps}};
}

TEST(FaceOffice, FromTheNamingTableOfTheFacesFont) {
  REQUIRE_FONT(SANS);
  const std::string sans = test::read_file(SANS);
  struct Case {
    const char* what;
    std::string bytes;
    const char* extension;
    OfficeName expected;
  };
  // With a readable file the naming table decides: family from id 1, bold and italic from the
  // subfamily, where SemiBold counts as bold although as a style word without a file it joins the
  // family name. Windows records beat Macintosh ones, and in a collection the member whose id 6
  // matches the face's PostScript name is read; when none matches, or the file is junk or missing,
  // the style rule applies.
  const Case cases[] = {
      {"medium cut", with_names(sans, windows_names("Poppins Medium", "Regular", "Poppins-Medium")), ".ttf",
       {"Poppins Medium", false, false}},
      {"bold cut", with_names(sans, windows_names("Poppins", "Bold", "Poppins-Medium")), ".ttf",
       {"Poppins", true, false}},
      {"bold italic cut", with_names(sans, windows_names("Poppins", "Bold Italic", "Poppins-Medium")), ".ttf",
       {"Poppins", true, true}},
      {"semibold subfamily", with_names(sans, windows_names("Poppins", "SemiBold", "Poppins-Medium")), ".ttf",
       {"Poppins", true, false}},
      {"Macintosh records only",
       with_names(sans, {{1, 0, 0, 1, "Poppins Mac"}, {1, 0, 0, 2, "Oblique"}, {1, 0, 0, 6, "Poppins-Medium"}}),
       ".ttf", {"Poppins Mac", false, true}},
      {"Windows records beat Macintosh ones",
       with_names(sans, {{1, 0, 0, 1, "Poppins Mac"}, {1, 0, 0, 2, "Italic"}, {3, 1, 0x409, 1, "Poppins Win"},
                         {3, 1, 0x409, 2, "Bold"}, {3, 1, 0x409, 6, "Poppins-Medium"}}),
       ".ttf", {"Poppins Win", true, false}},
      {"German records only: the face's family, subfamily regular",
       with_names(sans, {{3, 1, 0x407, 1, "Poppins DE"}, {3, 1, 0x407, 2, "Fett"}, {3, 1, 0x409, 6, "Poppins-Medium"}}),
       ".ttf", {"Poppins", false, false}},
      {"the second member of a collection",
       test::make_collection({with_names(sans, windows_names("Other", "Bold", "Other-Bold")),
                              with_names(sans, windows_names("Poppins Medium", "Italic", "Poppins-Medium"))}),
       ".ttc", {"Poppins Medium", false, true}},
      {"a font of another name: from the style",
       with_names(sans, windows_names("Poppins", "Bold", "Poppins-Bold")), ".ttf", {"Poppins Medium", false, false}},
      {"not a font: from the style", "no glyphs here", ".ttf", {"Poppins Medium", false, false}},
  };
  // Its style-only Word name is "Poppins Medium", the answer expected from every fallback case.
  const Face face("Poppins", "Medium", "Poppins-Medium", 500, false);
  test::ScratchDir dir;
  for (const Case& c : cases) {
    // Cases share one file per extension, rewritten each time, so the collection case gets a .ttc
    // path and the others .ttf.
    const fs::path path = dir / (std::string("font") + c.extension);
    test::write_file(path, c.bytes);
    EXPECT_EQ(detail::office_names(face, path.string()), c.expected) << c.what;
  }
  EXPECT_EQ(detail::office_names(face, (dir / "missing.ttf").string()), (OfficeName{"Poppins Medium", false, false}));
}

// --- Files: Arabic coverage and the folder scan ---

TEST(FaceFiles, ArabicCoverageNeedsAllProbeLetters) {
  REQUIRE_FONT(SANS);
  REQUIRE_FONT(SERIF);
  test::ScratchDir dir;
  test::write_file(dir / "junk.ttf", "not a font");
  // covers is true only for a readable font that holds every probe letter; a junk file, a missing
  // path and no path at all each give false.
  EXPECT_TRUE(covers(SANS));
  EXPECT_FALSE(covers(SERIF));  // Latin, Greek and Cyrillic only
  EXPECT_FALSE(covers((dir / "junk.ttf").string()));
  EXPECT_FALSE(covers((dir / "missing.ttf").string()));
  EXPECT_FALSE(covers(std::nullopt));
}

TEST(FaceFiles, ScanNamesEveryFontOnceFirstFileWins) {
  REQUIRE_FONT(SANS);
  REQUIRE_FONT(SANS_BOLD);
  REQUIRE_FONT(SERIF);
  test::ScratchDir first;
  test::ScratchDir second;
  const std::string sans = test::read_file(SANS);
  fs::create_directories(first / "deep/er");
  test::write_file(first / "deep/er/Sans.TTF", sans);  // any letter case, any depth
  test::write_file(first / "pair.otc", test::make_collection({test::read_file(SANS_BOLD), test::read_file(SERIF)}));
  test::write_file(first / "broken.otf", "not a font");
  test::write_file(first / "Serif.pfb", test::read_file(SERIF));  // not a file the scan reads
  test::write_file(second / "a.ttf", sans);  // sorts first, but its folder comes second

  // Folders are searched in the order given and recursively; the folder that does not exist, the
  // broken file and the .pfb copy add nothing, and each member of the collection is listed under
  // its own PostScript name with the collection's path.
  const auto paths = detail::scan_folders({first.path(), second.path(), first / "missing"});
  const std::unordered_map<std::string, std::string> expected = {
      {"DejaVuSans", (first / "deep/er/Sans.TTF").string()},
      {"DejaVuSans-Bold", (first / "pair.otc").string()},
      {"DejaVuSerif", (first / "pair.otc").string()},
  };
  EXPECT_EQ(paths, expected);
}

// --- The installed faces (Debian's DejaVu and URW fonts, from the setup script) ---

TEST(InstalledFaces, DejaVuWithFileWordNameAndCoverage) {
  REQUIRE_FONT(SANS);
  struct Case {
    const char* ps;
    const char* style;
    int weight;
    bool italic;
    OfficeName office;
    bool arabic;
  };
  // office() does not follow the style-only rule here: ExtraLight comes out as "DejaVu Sans
  // Light", and Condensed Bold keeps Condensed in the family but turns Bold into a flag.
  const Case cases[] = {
      {"DejaVuSans", "Book", 400, false, {"DejaVu Sans", false, false}, true},
      {"DejaVuSans-BoldOblique", "Bold Oblique", 700, true, {"DejaVu Sans", true, true}, false},
      {"DejaVuSansCondensed-Bold", "Condensed Bold", 700, false, {"DejaVu Sans Condensed", true, false}, true},
      {"DejaVuSans-ExtraLight", "ExtraLight", 200, false, {"DejaVu Sans Light", false, false}, false},
      {"DejaVuSerif-Italic", "Italic", 400, true, {"DejaVu Serif", false, true}, false},
  };
  for (const Case& c : cases) {
    const Face* face = table().find(c.ps);
    ASSERT_NE(face, nullptr) << c.ps;
    EXPECT_EQ(face->style, c.style) << c.ps;
    EXPECT_EQ(face->weight, c.weight) << c.ps;
    EXPECT_EQ(face->italic, c.italic) << c.ps;
    ASSERT_TRUE(face->path()) << c.ps;
    // The folder string ends in a slash, so its parent_path is the folder itself, matching the
    // parent of the face's file.
    EXPECT_EQ(fs::path(*face->path()).parent_path(), fs::path(DEJAVU).parent_path()) << c.ps;
    EXPECT_EQ(face->office(), c.office) << c.ps;
    EXPECT_EQ(face->arabic(), c.arabic) << c.ps;
  }
}

TEST(InstalledFaces, TableIsInFamilyOrder) {
  const FaceTable& faces = table();
  if (faces.faces.empty()) GTEST_SKIP() << "fontconfig lists no fonts";
  for (std::size_t i = 1; i < faces.faces.size(); ++i) {
    // Families never decrease from one entry to the next, compared as std::string, that is by
    // bytes.
    EXPECT_LE(faces.faces[i - 1]->family, faces.faces[i]->family) << "at " << i;
  }
  // Each face is found under its own PostScript name as that exact object, so no two entries share
  // a name.
  for (const auto& face : faces.faces) EXPECT_EQ(faces.find(face->ps), face.get()) << face->ps;
}

// The URW fonts come as Type 1 files and as OpenType files of the same names;
// only the OpenType file has a naming table.
TEST(InstalledFaces, OpenTypeFileOfAFaceSoldTwice) {
  const Face* face = table().find("NimbusSans-Bold");
  if (!face) GTEST_SKIP() << "the URW fonts are not installed";
  ASSERT_TRUE(face->path());
  // The face's file is the OpenType one, which is why office() can give "Nimbus Sans" with a bold
  // flag.
  EXPECT_EQ(fs::path(*face->path()).extension(), ".otf");
  EXPECT_EQ(face->office(), (OfficeName{"Nimbus Sans", true, false}));
  EXPECT_FALSE(face->arabic());
}

TEST(InstalledFaces, ResolveInstalledNames) {
  REQUIRE_FONT(SANS);
  struct Case {
    const char* name;
    bool bold;
    const char* expected;
  };
  // A weight missing from the family goes to the nearest member: SemiBold's 600 is 100 from Bold
  // and 200 from Book.
  const Case cases[] = {
      {"ABCDEF+DejaVuSans-Bold", false, "DejaVuSans-Bold"},
      {"DejaVuSans,Bold", false, "DejaVuSans-Bold"},
      {"DejaVu Sans", true, "DejaVuSans"},  // without its space an exact name, whatever the flag
      {"DejaVu Sans,Italic", true, "DejaVuSans-BoldOblique"},  // not the condensed one
      {"DejaVuSans-SemiBold", false, "DejaVuSans-Bold"},
      {"DejaVuSans-Heavy", false, "DejaVuSans-Bold"},
      {"Type3 (988 0 R)", false, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(resolve(c.name, c.bold)), c.expected) << c.name;
}

// Unnamed glyphs are read against this face, so a near member is no answer:
// a semibold cut or an unknown style draws other outlines.
TEST(InstalledFaces, SameOutlineFaceOnlyForTheCutTheNameStates) {
  REQUIRE_FONT(SANS);
  // Italic reaches the Oblique file and Condensed the condensed one, while SemiBold, Black and an
  // unknown word find nothing even though Bold or Book lie near.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DejaVuSans", "DejaVuSans.ttf"},
      {"XYZABC+DejaVuSans-Bold", "DejaVuSans-Bold.ttf"},
      {"DejaVu Sans-Bold", "DejaVuSans-Bold.ttf"},
      {"DejaVu Sans,Bold", "DejaVuSans-Bold.ttf"},
      {"DejaVuSans-Italic", "DejaVuSans-Oblique.ttf"},
      {"DejaVu Sans-Condensed", "DejaVuSansCondensed.ttf"},
      {"DejaVuSans-SemiBold", ""},
      {"DejaVuSans-Black", ""},
      {"DejaVuSans-Squiggly", ""},
      {"NoSuchFamily", ""},
      {"", ""},
  };
  for (const auto& [name, file] : cases) {
    const auto found = same_outline_face(name);
    EXPECT_EQ(found ? fs::path(found->file).filename().string() : "", file) << name;
  }
}

TEST(InstalledFaces, FaceWhoseFileIsNowhere) {
  const Face face("Nowhere Sans", "Medium Italic", "QdNowhereSans-MediumItalic", 500, true);
  // With no file found, path() is empty, office() falls back to the style rule and arabic() is
  // false.
  EXPECT_FALSE(face.path());
  EXPECT_EQ(face.office(), (OfficeName{"Nowhere Sans Medium", false, true}));
  EXPECT_FALSE(face.arabic());
  EXPECT_FALSE(detail::locate("QdNowhereSans-MediumItalic")) << "asked again";
}

// Fontconfig's metric rules on this machine: a twin is reported only where it
// is installed, and a family without metric rules gets none of the generic
// stand-ins fontconfig appends for every name.
TEST(InstalledFaces, MetricAliasesAreOnlyTheEquals) {
  const std::pair<const char*, const char*> twins[] = {
      {"Times New Roman", "Liberation Serif"}, {"Arial", "Liberation Sans"}, {"Courier New", "Liberation Mono"},
      {"Calibri", "Carlito"},                  {"Cambria", "Caladea"},       {"Times", "Nimbus Roman"},
  };
  for (const auto& [family, twin] : twins) {
    // An empty member list means no installed face of the twin family, so there is nothing
    // fontconfig could report for it.
    if (members(twin).empty()) continue;
    const std::vector<std::string> aliases = metric_aliases(family);
    EXPECT_NE(std::find(aliases.begin(), aliases.end(), twin), aliases.end()) << family;
  }
  for (const char* family : {"Geeza Pro", "Quirelle Test Family"}) {
    EXPECT_EQ(metric_aliases(family), std::vector<std::string>{}) << family;
  }
}

// A family is measured in the face fontconfig matches for it only when the
// match is one of its metric twins; a family without metric rules gets none.
TEST(InstalledFaces, MetricMatchIsATwinsFile) {
  for (const char* family : {"Times New Roman", "Arial", "Courier New", "Helvetica", "Times", "Calibri"}) {
    std::vector<std::string> twins = metric_aliases(family);
    // The family joins its own twins, so a match among the family's own installed files also
    // passes.
    twins.emplace_back(family);
    std::vector<std::string> files;
    for (const std::string& twin : twins) {
      for (const Face* face : members(twin)) {
        if (face->path()) files.push_back(*face->path());
      }
    }
    const std::optional<FaceFile> match = metric_match(family);
    if (files.empty()) continue;  // no twin installed: whatever fontconfig has is no twin
    ASSERT_TRUE(match.has_value()) << family;
    // The matched path must equal one of those files exactly, as a string.
    EXPECT_NE(std::find(files.begin(), files.end(), match->path), files.end()) << family << ": " << match->path;
  }
  EXPECT_EQ(metric_match("Quirelle Test Family"), std::nullopt);
}

TEST(InstalledFaces, CoveringFamiliesShowTheLettersAsked) {
  const std::u32string hebrew = U"\u05D0\u05D1\u05DC\u05DE\u05E9";
  // A family known to cover only Latin, Greek and Cyrillic must be absent from the answer for
  // these letters.
  const std::vector<std::string> found = covering_families("he", hebrew);
  const auto has = [&](const char* family) { return std::find(found.begin(), found.end(), family) != found.end(); };
  EXPECT_FALSE(has("Nimbus Sans"));  // Latin, Greek and Cyrillic only
  // Only families actually installed are required in the answer, so the test holds on machines
  // with neither.
  for (const char* family : {"Noto Sans Hebrew", "DejaVu Sans"}) {
    if (!members(family).empty()) {
      EXPECT_TRUE(has(family)) << family;
    }
  }
}

}  // namespace
}  // namespace qd::fonts
