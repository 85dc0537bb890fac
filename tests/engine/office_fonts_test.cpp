/*
 * Tests how PDF font names become Word font names and faces used for measuring. Installed builds
 * made-up face tables, and its faces() passes them with an empty fontconfig part to the
 * detail::..._in functions. Twins and the fallback tests fill that part with lambdas standing in
 * for alias and coverage queries. Cases cover name cleaning, family resolution, choice by weight,
 * style and script, metric twins, right-to-left fallback order and faces identified per page. The
 * last tests use this machine's fonts. Tests needing Arabic glyphs skip when DejaVu lacks them.
 */
#include "engine/office_fonts.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace qd::engine {
namespace {

using qd::fonts::Face;
using qd::fonts::detail::InstalledMember;

// Arabic letters used as the text of right-to-left spans; ScriptOfARun confirms that span_script
// reads them as Arabic.
const char* const ARABIC_TEXT = "\u0645\u0631\u062D\u0628\u0627";

Span span_in(std::string font, double size = 12.0, bool bold = false, bool italic = false,
             std::string text = "Text") {
  // Only text, font, size, bold and italic are set. With the defaults this is an upright 12-point
  // Latin span.
  Span span;
  span.text = std::move(text);
  span.font = std::move(font);
  span.size = size;
  span.bold = bold;
  span.italic = italic;
  return span;
}

// A null face prints as (none), so a missing face fails with a readable message and matches an
// empty expected name.
std::string describe(const Face* face) { return face ? face->ps : "(none)"; }

// A made-up set of installed faces. PostScript names that no font file carries
// give faces without a file: no Arabic, Word names from the style alone.
struct Installed {
  qd::fonts::FaceTable table;
  qd::fonts::FamilyIndex families;

  // families is built from table in this initializer list, which only works because table is
  // declared first.
  explicit Installed(const std::vector<InstalledMember>& members)
      : table(qd::fonts::detail::build_table(members)), families(qd::fonts::detail::build_families(table)) {}
  // The empty third member is the fontconfig part. No metric aliases or covering families are
  // known unless a test assigns them.
  detail::InstalledFaces faces() const { return {table, families, {}}; }
};

const Installed& latin_faces() {
  // Built once on first use and shared by every test that calls this. Each entry gives family,
  // style, PostScript name, weight and italic flag.
  static const Installed installed({
      {"Arial", "Regular", "QdArial", 400, false},
      {"Arial", "Bold", "QdArial-Bold", 700, false},
      {"Arial", "Italic", "QdArial-Italic", 400, true},
      {"Pop Test", "Regular", "PopTest-Regular", 400, false},
      {"Pop Test", "Medium", "PopTest-Medium", 500, false},
      {"Pop Test", "Bold", "PopTest-Bold", 700, false},
      // Families whose names state no weight, each with one cut of the weight given.
      {"Acme200", "Plain", "Acme200", 200, false},
      {"Acme300", "Plain", "Acme300", 300, false},
      {"Acme500", "Plain", "Acme500", 500, false},
      {"Acme700", "Plain", "Acme700", 700, false},
  });
  return installed;
}

// Arabic coverage needs a real file: DejaVu Sans has the Arabic letters, and
// the project's setup installs it.
const Installed& arabic_faces() {
  // Calibri and Dubai have no font file, so they cannot cover Arabic. Geeza Pro's faces point at
  // the DejaVu files so that they can.
  static const Installed installed({
      {"Arial", "Regular", "QdArial", 400, false},
      {"Calibri", "Regular", "QdCalibri", 400, false},
      {"Dubai", "Regular", "QdDubai", 400, false},
      {"Geeza Pro", "Regular", "DejaVuSans", 400, false},
      {"Geeza Pro", "Bold", "DejaVuSans-Bold", 700, false},
  });
  return installed;
}

// Skips the test unless both DejaVu faces in arabic_faces report Arabic letters, since the cases
// below rely on real glyphs.
#define REQUIRE_ARABIC_FACES()                                                  \
  if (!arabic_faces().table.find("DejaVuSans")->arabic() ||                    \
      !arabic_faces().table.find("DejaVuSans-Bold")->arabic())                 \
  GTEST_SKIP() << "DejaVu Sans with Arabic letters is not installed"

// --- Names ---

TEST(FontName, CleanFontName) {
  // The subset prefix before + goes, and so does a style after a comma. One hyphenated style
  // suffix goes, with an optional MT or PS tag, in any letter case. ExtraBold, a trailing X and a
  // bare MT are kept. A name left empty becomes Arial.
  const std::pair<const char*, const char*> cases[] = {
      {"ABCDEF+Arial-BoldMT", "Arial"},
      {"Arial,BoldItalic", "Arial"},
      {"TimesNewRomanPS-BoldItalicMT", "TimesNewRomanPS"},
      {"Helvetica-semiboldps", "Helvetica"},  // any letter case
      {"Montserrat-ExtraBold", "Montserrat-ExtraBold"},
      {"Roboto-Bold-Italic", "Roboto-Bold"},  // one suffix only
      {"Arial-BoldMTX", "Arial-BoldMTX"},
      {"Arial-MT", "Arial-MT"},  // a vendor tag alone is no style
      {"ArialMT", "ArialMT"},
      {"", "Arial"},
      {"ABCDEF+", "Arial"},
      {"-Bold", "Arial"},
  };
  for (const auto& [raw, cleaned] : cases) EXPECT_EQ(clean_font_name(raw), cleaned) << raw;
}

TEST(FontName, UnnamedFonts) {
  // Letter prefixes with a number, such as F1, TT0, C2_0 or Fnt.3, and Type3 labels count as
  // unnamed. So do empty names and names left empty after the subset prefix. Lowercase names,
  // letter-only names, names ending in a letter, and TTX1 count as named.
  const std::pair<const char*, bool> cases[] = {
      {"F1", true},     {"T3", true},     {"TT0", true},           {"C2_0", true},  {"R12", true},
      {"Font1", true},  {"Fnt.3", true},  {"Type3 (988 0 R)", true}, {"", true},    {"ABCDEF+F1", true},
      {"ABCDEF+", true}, {"F", false},    {"f1", false},           {"Font", false}, {"F1a", false},
      {"Arial", false}, {"TTX1", false},  {"ArialMT", false},
  };
  for (const auto& [raw, unnamed] : cases) EXPECT_EQ(detail::unnamed_font(raw), unnamed) << raw;
}

TEST(FontName, ArabicNameHints) {
  // Arabic hints come from the name alone, after a subset prefix, with or without spaces; empty
  // gives false.
  const std::pair<const char*, bool> cases[] = {
      {"ABCDEF+NotoNaskhArabic-Bold", true}, {"Amiri-Regular", true}, {"GE SS Two Mada", true},
      {"Cairo-SemiBold", true},              {"Arial", false},        {"", false},
  };
  for (const auto& [raw, arabic] : cases) EXPECT_EQ(looks_arabic_font(raw), arabic) << raw;
}

// --- Name index ---

TEST(FontNameIndex, ResolveFont) {
  // The second list holds font file paths; the ArialMT file does not make ArialMT a family. covers
  // stands in for Arabic coverage and accepts only Tahoma.
  const qd::fonts::NameIndex index =
      qd::fonts::detail::build_name_index({"Arial", "Amiri", "Tahoma", "Helvetica Neue"}, {"/fonts/ArialMT.ttf"});
  const std::set<std::string> arabic = {"Tahoma"};
  auto covers = [&](std::string_view family) { return arabic.contains(std::string(family)); };
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"ArialMT", false, "Arial"},  // not "ArialMT", the file's name
      {"ABCDEF+Arial-BoldMT", false, "Arial"},
      {"HelveticaNeue-Light", false, "Helvetica Neue"},
      {"Unknown-Bold", false, "Arial"},
      {"F1", false, "Arial"},
      {"", false, "Arial"},
      {"Arial", true, "Tahoma"},           // Arial lacks Arabic here
      {"Amiri-Regular", false, "Tahoma"},  // Arabic by its name
      {"Tahoma-Bold", true, "Tahoma"},
  };
  // When rtl is set or the name looks Arabic, the family must pass covers, which here means
  // Tahoma. Otherwise the cleaned name's family is used, or Arial.
  for (const auto& [raw, rtl, family] : cases) {
    EXPECT_EQ(detail::resolve_font_in(index, covers, raw, rtl), family) << raw << (rtl ? " rtl" : "");
  }
}

TEST(FontNameIndex, LastResorts) {
  auto none = [](std::string_view) { return false; };
  auto amiri = [](std::string_view family) { return family == "Amiri"; };
  // The indexes differ in which families exist, the lambdas in which ones cover Arabic. Arabic
  // wins only where a listed family also passes the coverage check; every other case names Arial.
  const qd::fonts::NameIndex empty;
  const qd::fonts::NameIndex latin = qd::fonts::detail::build_name_index({"Arial", "Dubai", "Tahoma"}, {});
  const qd::fonts::NameIndex free_faces = qd::fonts::detail::build_name_index({"Arial", "Amiri"}, {});
  EXPECT_EQ(detail::resolve_font_in(empty, none, "Calibri", false), "Arial");
  // Never a family only another system has: nothing here shows Arabic, so the
  // family every Word has is named.
  EXPECT_EQ(detail::resolve_font_in(empty, none, "Calibri", true), "Arial");
  // Installed Arabic fallbacks that cannot render Arabic do not count.
  EXPECT_EQ(detail::resolve_font_in(latin, none, "Calibri", true), "Arial");
  EXPECT_EQ(detail::resolve_font_in(latin, none, "Calibri", false), "Arial");
  EXPECT_EQ(detail::resolve_font_in(free_faces, amiri, "Calibri", true), "Amiri");
}

// --- Faces ---

struct FaceCase {
  // One expectation for face_for_in: the font name, the bold and italic flags, whether the span
  // carries Arabic text, and the face expected.
  const char* font;
  bool bold;
  bool italic;
  bool rtl;
  const char* face;  // PostScript name, "" for none
};

void expect_faces(const Installed& installed, std::span<const FaceCase> cases) {
  for (const FaceCase& c : cases) {
    // rtl reaches face_for_in only through the span's text: Arabic letters when set, plain Text
    // otherwise.
    const Span span = span_in(c.font, 12.0, c.bold, c.italic, c.rtl ? ARABIC_TEXT : "Text");
    // No identified faces are passed, so only the name, the flags and the script decide.
    const Face* face = detail::face_for_in(installed.faces(), span, nullptr);
    EXPECT_EQ(describe(face), *c.face ? c.face : "(none)")
        << c.font << (c.bold ? " bold" : "") << (c.italic ? " italic" : "") << (c.rtl ? " rtl" : "");
  }
}

TEST(OfficeFontFaces, LatinResolution) {
  // QdArial is the regular cut of Arial, the first Latin fallback family. The flags of unnamed
  // spans pick its Bold or Italic cut.
  const FaceCase cases[] = {
      {"ABCDEF+PopTest-Medium", true, false, false, "PopTest-Medium"},  // the name beats the flag
      {"PopTest", true, false, false, "PopTest-Bold"},
      {"PopTest", false, false, false, "PopTest-Regular"},
      // No weight word in the name: a cut far from regular is a guess and is refused...
      {"Acme200", false, false, false, "QdArial"},
      {"Acme700", false, false, false, "QdArial"},
      // ...unless it is near regular, asked for as bold, or named.
      {"Acme300", false, false, false, "Acme300"},
      {"Acme500", false, false, false, "Acme500"},
      {"Acme700", true, false, false, "Acme700"},
      {"Acme700-Bold", false, false, false, "Acme700"},
      {"ABCDEF+Acme200-ExtraLight", false, false, false, "Acme200"},
      // Unnamed and unknown fonts take the first Latin fallback family.
      {"F1", false, false, false, "QdArial"},
      {"F1", true, false, false, "QdArial-Bold"},
      {"Type3 (988 0 R)", false, true, false, "QdArial-Italic"},
      {"Unknown", false, false, false, "QdArial"},
  };
  expect_faces(latin_faces(), cases);
}

TEST(OfficeFontFaces, ArabicResolution) {
  REQUIRE_ARABIC_FACES();
  // Dubai comes before Geeza Pro in the Arabic fallback order tested below, but Dubai's face has
  // no file. So Geeza Pro's DejaVu faces are chosen, and bold picks the bold one.
  const FaceCase cases[] = {
      // Calibri lacks Arabic; Dubai is installed but lacks it too.
      {"Calibri", false, false, true, "DejaVuSans"},
      {"Calibri", true, false, true, "DejaVuSans-Bold"},
      {"Calibri", false, false, false, "QdCalibri"},
      {"Amiri-Regular", false, false, false, "DejaVuSans"},  // Arabic by its name
      {"F1", false, false, true, "DejaVuSans"},
      {"F1", false, false, false, "QdArial"},
  };
  expect_faces(arabic_faces(), cases);
}

TEST(OfficeFontFaces, NoArabicFaceAnywhere) {
  // latin_faces holds no face with Arabic, so right-to-left spans get no face, even when named
  // after an installed Latin face.
  const FaceCase cases[] = {{"PopTest-Regular", false, false, true, ""}, {"F1", false, false, true, ""}};
  expect_faces(latin_faces(), cases);
}

TEST(OfficeFontTriple, FromFaceOrFromName) {
  // A face's Word name and flags, whatever weight the span asked for.
  EXPECT_EQ(detail::office_font_in(latin_faces().faces(), span_in("ABCDEF+PopTest-Medium", 12, true), nullptr),
            (FontTriple{"Pop Test Medium", false, false}));
  // Slanted on the page but upright in the only face there is: the word
  // processor slants it.
  EXPECT_EQ(detail::office_font_in(latin_faces().faces(), span_in("ABCDEF+PopTest-Medium", 12, false, true), nullptr),
            (FontTriple{"Pop Test Medium", false, true}));
  // Arial has no bold italic cut here: its italic is what Word is told about.
  EXPECT_EQ(detail::office_font_in(latin_faces().faces(), span_in("F1", 12, true, true), nullptr),
            (FontTriple{"Arial", false, true}));
  // No fallback family installed: the name-based family with the span's flags.
  const Installed lone({{"Pop Test", "Medium", "PopTest-Medium", 500, false}});
  const Installed none({});
  for (const Installed* installed : {&lone, &none}) {
    EXPECT_EQ(detail::office_font_in(installed->faces(), span_in("F1", 12, true, false), nullptr),
              (FontTriple{resolve_font("F1", false), true, false}));
  }
}

// --- Metric-compatible faces ---

// Faces that only stand in for the standard families, with the aliases
// fontconfig's metric rules give for them.
struct Twins : Installed {
  Twins()
      : Installed({
            {"Liberation Serif", "Regular", "LiberationSerif", 400, false},
            {"Liberation Serif", "Bold", "LiberationSerif-Bold", 700, false},
            {"Liberation Serif", "Italic", "LiberationSerif-Italic", 400, true},
            {"Liberation Serif", "Bold Italic", "LiberationSerif-BoldItalic", 700, true},
            {"Liberation Sans", "Regular", "LiberationSans", 400, false},
            {"Liberation Sans", "Bold", "LiberationSans-Bold", 700, false},
            {"Liberation Sans", "Bold Italic", "LiberationSans-BoldItalic", 700, true},
            {"Liberation Mono", "Regular", "LiberationMono", 400, false},
            {"Liberation Mono", "Bold Italic", "LiberationMono-BoldItalic", 700, true},
            {"Nimbus Roman", "Regular", "NimbusRoman-Regular", 400, false},
            {"Carlito", "Regular", "Carlito", 400, false},
            {"Standard Symbols PS", "Regular", "StandardSymbolsPS", 400, false},
            {"D050000L", "Regular", "D050000L", 400, false},
            {"P052", "Roman", "P052-Roman", 400, false},
            {"Nimbus Sans Narrow", "Regular", "NimbusSansNarrow-Regular", 400, false},
            {"Nimbus Sans Narrow", "Bold", "NimbusSansNarrow-Bold", 700, false},
        }) {}

  // Hides Installed::faces rather than overriding it, so the aliases apply only when it is called
  // on a Twins object, as the tests here do.
  detail::InstalledFaces faces() const {
    detail::InstalledFaces installed = Installed::faces();
    // Tinos, Arimo, Cousine and Liberation Sans Narrow are not in the table. For those lists only
    // a later alias can match, and Arial Narrow's single alias finds nothing.
    installed.fontconfig.metric_aliases = [](std::string_view family) -> std::vector<std::string> {
      if (family == "Times New Roman") return {"Tinos", "Liberation Serif"};
      if (family == "Times") return {"Nimbus Roman"};
      if (family == "Arial") return {"Arimo", "Liberation Sans"};
      if (family == "Courier New") return {"Cousine", "Liberation Mono"};
      if (family == "Calibri") return {"Carlito"};
      if (family == "Symbol") return {"Standard Symbols PS"};
      if (family == "Zapf Dingbats") return {"D050000L"};
      if (family == "URWPalladioL") return {"P052"};
      // As fontconfig has it: the URW narrow face is Helvetica Narrow's twin only.
      if (family == "Arial Narrow") return {"Liberation Sans Narrow"};
      if (family == "Helvetica Narrow") return {"Nimbus Sans Narrow"};
      return {};
    };
    return installed;
  }
};

TEST(OfficeFontMetricTwins, StandardFontsAreWrittenByWordNameAndMeasuredInTheirTwins) {
  const Twins twins;
  // written is the triple Word is given; measured is the installed face whose metrics stand in.
  struct Case {
    const char* font;
    bool bold;  // the span's own flag
    FontTriple written;
    const char* measured;  // PostScript name of the face measured
  };
  // Standard names are written under their word_family name, with bold and italic from the name or
  // the span flag, and measured in an installed twin. Times-Roman measures in Liberation Serif
  // through Times New Roman, not in Nimbus Roman, its own alias.
  const Case cases[] = {
      {"Times-Roman", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"Times-Bold", false, {"Times New Roman", true, false}, "LiberationSerif-Bold"},
      {"ABCDEF+Times-BoldItalic", false, {"Times New Roman", true, true}, "LiberationSerif-BoldItalic"},
      {"TimesNewRomanPSMT", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"Times New Roman", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"TimesNewRoman", true, {"Times New Roman", true, false}, "LiberationSerif-Bold"},
      {"TimesNewRomanPS-ItalicMT", false, {"Times New Roman", false, true}, "LiberationSerif-Italic"},
      {"Times", true, {"Times New Roman", true, false}, "LiberationSerif-Bold"},
      {"Helvetica", false, {"Arial", false, false}, "LiberationSans"},
      {"Helvetica-BoldOblique", false, {"Arial", true, true}, "LiberationSans-BoldItalic"},
      {"ArialMT", false, {"Arial", false, false}, "LiberationSans"},
      {"Arial,Bold", false, {"Arial", true, false}, "LiberationSans-Bold"},
      {"Courier-BoldOblique", false, {"Courier New", true, true}, "LiberationMono-BoldItalic"},
      {"CourierNewPSMT", false, {"Courier New", false, false}, "LiberationMono"},
      {"Calibri", false, {"Calibri", false, false}, "Carlito"},
      {"Symbol", false, {"Symbol", false, false}, "StandardSymbolsPS"},
      {"ZapfDingbats", false, {"Zapf Dingbats", false, false}, "D050000L"},
      // Not a family Word machines have: the installed twin is named.
      {"URWPalladioL-Roma", false, {"P052", false, false}, "P052-Roman"},
      // An installed face of the very name is itself the answer.
      {"LiberationSerif-Bold", false, {"Liberation Serif", true, false}, "LiberationSerif-Bold"},
      // No metric twin: the first Latin fallback of the cut the name states.
      {"Garamond", true, {"Times New Roman", true, false}, "LiberationSerif-Bold"},
      {"Century-Book", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"GentiumPlus-Italic", false, {"Times New Roman", false, true}, "LiberationSerif-Italic"},
      {"CDUQHP+CMR10", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"CMTT10", false, {"Courier New", false, false}, "LiberationMono"},
      {"Consolas", false, {"Courier New", false, false}, "LiberationMono"},
      {"SourceCodePro-Regular", false, {"Courier New", false, false}, "LiberationMono"},
      {"CMSS10", false, {"Arial", false, false}, "LiberationSans"},
      {"CenturyGothic", false, {"Arial", false, false}, "LiberationSans"},
      {"PTSerif-Regular", false, {"Times New Roman", false, false}, "LiberationSerif"},
      {"PTSans-Regular", false, {"Arial", false, false}, "LiberationSans"},
      // "Roman" after the family is the upright style of a sans family.
      {"Univers-Roman", false, {"Arial", false, false}, "LiberationSans"},
      {"Andika", false, {"Arial", false, false}, "LiberationSans"},
      // A narrow cut without a twin keeps its width in the narrow standard family.
      {"Univers-Condensed", false, {"Arial Narrow", false, false}, "NimbusSansNarrow-Regular"},
      {"ABCDEF+Univers-CondensedBold", false, {"Arial Narrow", true, false}, "NimbusSansNarrow-Bold"},
      {"HelveticaNarrow-Bold", false, {"Arial Narrow", true, false}, "NimbusSansNarrow-Bold"},
      {"RobotoCompressed", false, {"Arial Narrow", false, false}, "NimbusSansNarrow-Regular"},
      {"Univers", false, {"Arial", false, false}, "LiberationSans"},
  };
  for (const Case& c : cases) {
    const Span span = span_in(c.font, 12.0, c.bold);
    // The same span is checked twice: once for what Word is told, once for the face measured.
    EXPECT_EQ(detail::office_font_in(twins.faces(), span, nullptr), c.written) << c.font;
    EXPECT_EQ(describe(detail::face_for_in(twins.faces(), span, nullptr)), c.measured) << c.font;
  }
}

TEST(OfficeFontMetricTwins, NoTwinsWithoutFontconfig) {
  const Twins twins;
  detail::InstalledFaces bare = twins.faces();
  // Clearing fontconfig drops every alias. Twins has no Arial or Times New Roman family of its
  // own, so neither a twin nor a fallback face is found.
  bare.fontconfig = {};
  EXPECT_EQ(detail::metric_face_in(bare, "Times-Roman", false, false).has_value(), false);
  EXPECT_EQ(detail::face_for_in(bare, span_in("Times-Roman"), nullptr), nullptr);
}

TEST(OfficeFontMetricTwins, WordFamilies) {
  // Only families Word machines carry get a name. PS and MT spellings map to the same family,
  // while URWPalladioL and Garamond get none.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Times", "Times New Roman"},
      {"TimesNewRomanPS", "Times New Roman"},
      {"TimesNewRomanPSMT", "Times New Roman"},
      {"Helvetica", "Arial"},
      {"ArialMT", "Arial"},
      {"Helvetica-Narrow", "Arial Narrow"},
      {"HelveticaNarrow", "Arial Narrow"},
      {"Courier", "Courier New"},
      {"CourierNewPS", "Courier New"},
      {"Calibri", "Calibri"},
      {"URWPalladioL", std::nullopt},
      {"Garamond", std::nullopt},
  };
  for (const auto& [family, word] : cases) EXPECT_EQ(detail::word_family(family), word) << family;
}

// --- Right-to-left fallbacks ---

TEST(OfficeFontFallbacks, RightToLeftOrder) {
  const Installed none({});
  // No faces are installed, so the lists come only from the fixed order and the covering_families
  // stub. Amiri is both in the fixed Arabic list and returned by the stub, yet appears once. The
  // stub's families follow the fixed ones without repeats, and none of them reach the Latin list.
  detail::InstalledFaces faces = none.faces();
  faces.fontconfig.covering_families = [](std::string_view lang, std::u32string_view) -> std::vector<std::string> {
    if (lang == "he") return {"DejaVu Sans", "Zeta Hebrew"};
    return {"Amiri", "Zeta Arabic"};
  };
  const std::vector<std::string> arabic = {"Dubai",          "Geeza Pro",        "Al Bayan", "Damascus",
                                           "Baghdad",        "Tahoma",           "Arial",    "Noto Naskh Arabic",
                                           "Amiri",          "Noto Sans Arabic", "Noto Kufi Arabic", "Zeta Arabic"};
  const std::vector<std::string> hebrew = {"Dubai",          "Geeza Pro",        "Al Bayan",    "Damascus",
                                           "Baghdad",        "Tahoma",           "Arial",       "Noto Sans Hebrew",
                                           "Noto Serif Hebrew", "DejaVu Sans",   "Zeta Hebrew"};
  EXPECT_EQ(detail::fallback_families(faces, detail::Script::arabic), arabic);
  EXPECT_EQ(detail::fallback_families(faces, detail::Script::hebrew), hebrew);
  EXPECT_EQ(detail::fallback_families(faces, detail::Script::latin),
            (std::vector<std::string>{"Arial", "Helvetica Neue", "Helvetica", "Calibri"}));
}

TEST(OfficeFontFallbacks, ScriptOfARun) {
  // Digits and a space before a Hebrew letter still leave the run Hebrew.
  const std::pair<const char*, detail::Script> cases[] = {
      {"Text", detail::Script::latin},
      {ARABIC_TEXT, detail::Script::arabic},
      {"\u05E9\u05DC\u05D5\u05DD", detail::Script::hebrew},
      {"\uFEDF\uFEE0", detail::Script::arabic},  // presentation forms
      {"12 \u05D0", detail::Script::hebrew},
  };
  for (const auto& [text, script] : cases) {
    EXPECT_EQ(detail::span_script(span_in("F1", 12, false, false, text)), script) << text;
  }
}

// Only installed faces are written, the macOS ones first when they are here,
// and each must show the run's script: DejaVu Sans has Arabic and Hebrew
// letters, FreeSerif-like stand-ins without a file have neither.
TEST(OfficeFontFallbacks, InstalledFacesThatShowTheScript) {
  REQUIRE_ARABIC_FACES();
  const Installed installed({
      {"Amiri", "Regular", "DejaVuSans", 400, false},
      {"Noto Sans Hebrew", "Regular", "DejaVuSans-Bold", 700, false},
      {"Zeta", "Regular", "QdZeta", 400, false},
  });
  detail::InstalledFaces faces = installed.faces();
  // The stub always offers Zeta, whose face has no file and shows neither script. The Arabic run
  // therefore takes the Amiri family and the Hebrew run Noto Sans Hebrew, each mapped onto a
  // DejaVu file.
  faces.fontconfig.covering_families = [](std::string_view, std::u32string_view) -> std::vector<std::string> {
    return {"Zeta"};
  };
  const auto face_of = [&](const char* text) {
    return describe(detail::face_for_in(faces, span_in("Unknown", 12, false, false, text), nullptr));
  };
  EXPECT_EQ(face_of(ARABIC_TEXT), "DejaVuSans");
  EXPECT_EQ(face_of("\u05E9\u05DC\u05D5\u05DD"), "DejaVuSans-Bold");
}

// Uses latin_faces unless a table is given. identified maps a page's font name and size to a face.
const Face* identified_face_of(const Span& span, const IdentifiedFaces* identified,
                               const Installed& installed = latin_faces()) {
  return detail::face_for_in(installed.faces(), span, identified);
}

TEST(OfficeFontIdentified, KeyedByNameAndRoundedSize) {
  const Face* medium = latin_faces().table.find("PopTest-Medium");
  const Face* bold = latin_faces().table.find("PopTest-Bold");
  // Sizes round to the nearest whole number, halves to the even one: 11.5 and 12.5 find 12, 10.5
  // finds 10, and 11.4 finds 11, which has no entry. Named fonts ignore the map, so
  // PopTest-Regular, though mapped to bold, still gets its own face.
  const IdentifiedFaces page{{{"F1", 12}, medium}, {{"F1", 10}, bold}, {{"PopTest-Regular", 12}, bold}};
  const IdentifiedFaces other_page;
  const std::tuple<const char*, double, const IdentifiedFaces*, const char*> cases[] = {
      {"F1", 11.5, &page, "PopTest-Medium"},  // halves go to the even neighbour
      {"F1", 12.5, &page, "PopTest-Medium"},
      {"F1", 10.5, &page, "PopTest-Bold"},
      {"F1", 11.4, &page, "QdArial"},
      {"F1", 12.0, &other_page, "QdArial"},
      {"F1", 12.0, nullptr, "QdArial"},
      {"ABCDEF+F1", 12.0, &page, "QdArial"},                // the name as given is the key
      {"PopTest-Regular", 12.0, &page, "PopTest-Regular"},  // named fonts go by name
  };
  for (const auto& [font, size, identified, ps] : cases) {
    EXPECT_EQ(describe(identified_face_of(span_in(font, size), identified)), ps) << font << " " << size;
  }
}

TEST(OfficeFontIdentified, RightToLeftNeedsArabic) {
  REQUIRE_ARABIC_FACES();
  // An identified face is kept for Arabic text only if it has Arabic. QdCalibri has no file, so
  // Arabic in F1 falls back to DejaVuSans, while F2's DejaVuSans-Bold is kept.
  const IdentifiedFaces page{{{"F1", 12}, arabic_faces().table.find("QdCalibri")},
                             {{"F2", 12}, arabic_faces().table.find("DejaVuSans-Bold")}};
  EXPECT_EQ(describe(identified_face_of(span_in("F1", 12), &page, arabic_faces())), "QdCalibri");
  EXPECT_EQ(describe(identified_face_of(span_in("F1", 12, false, false, ARABIC_TEXT), &page, arabic_faces())),
            "DejaVuSans");
  EXPECT_EQ(describe(identified_face_of(span_in("F2", 12, false, false, ARABIC_TEXT), &page, arabic_faces())),
            "DejaVuSans-Bold");
}

// --- This machine's fonts ---

TEST(OfficeFontMachine, ArabicCoverageByName) {
  // Needs both DejaVu families on this machine and skips otherwise. Sans covers Arabic and Serif
  // does not, and lookups work by family or PostScript name.
  const auto& paths = qd::fonts::detail::installed_paths();
  if (!paths.contains("dejavusans") || !paths.contains("dejavuserif")) {
    GTEST_SKIP() << "DejaVu fonts are not installed";
  }
  EXPECT_TRUE(font_covers_arabic("DejaVu Sans"));
  EXPECT_TRUE(font_covers_arabic("DejaVuSans-Bold"));
  EXPECT_FALSE(font_covers_arabic("DejaVu Serif"));
  EXPECT_FALSE(font_covers_arabic("No Such Font Family"));
  EXPECT_FALSE(font_covers_arabic(""));
}

TEST(OfficeFontMachine, EveryChainEndsInAName) {
  // Empty, unnamed, prefix-only, Arabic-looking and malformed byte names must still give a
  // non-empty family from resolve_font and a non-empty Word name from office_font, in both
  // directions.
  for (bool rtl : {false, true}) {
    for (const char* raw : {"", "F1", "ABCDEF+", "ArialMT", "Amiri-Regular", "\xFF\xFE"}) {
      EXPECT_FALSE(resolve_font(raw, rtl).empty()) << raw;
      EXPECT_FALSE(office_font(span_in(raw, 12, false, false, rtl ? ARABIC_TEXT : "x")).name.empty()) << raw;
    }
  }
}

}  // namespace
}  // namespace qd::engine
