#include "fonts/fontid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pdfbackend/document.h"
#include "support/mini_pdf.h"
#include "support/sfnt_bytes.h"
#include "support/test_support.h"
#include "support/type3_pdf.h"

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;

const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";
const std::string URW = "/usr/share/fonts/opentype/urw-base35/";
const std::string SANS = DEJAVU + "DejaVuSans.ttf";
const std::string SERIF = DEJAVU + "DejaVuSerif.ttf";
const std::string NIMBUS_ROMAN = URW + "NimbusRoman-Regular.otf";
const std::string NIMBUS_SANS = URW + "NimbusSans-Regular.otf";
const std::string C059 = URW + "C059-Roman.otf";

#define REQUIRE_FONTS(...)                                                               \
  for (const std::string& required : std::initializer_list<std::string>{__VA_ARGS__}) { \
    if (!fs::exists(required)) GTEST_SKIP() << required << " is not installed";          \
  }

// A mask from rows of '#' (ink) and '.'.
Mask mask_of(std::initializer_list<std::string_view> rows) {
  Mask m{static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), {}};
  for (std::string_view row : rows) {
    for (char c : row) m.cells.push_back(c == '#' ? 1 : 0);
  }
  return m;
}

Mask filled(int rows, int cols) {
  return {rows, cols, std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols, 1)};
}

// XDG_CACHE_HOME pointed at a scratch folder for one test, so that nothing is
// written to the user's cache and every test starts without a cache file.
class ScratchCache {
 public:
  ScratchCache() {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    setenv("XDG_CACHE_HOME", dir_.path().c_str(), 1);
  }
  ~ScratchCache() {
    if (saved_) {
      setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }
  fs::path file() const { return dir_.path() / "QuirelleDavoz/fontid_features_v2.json"; }

 private:
  test::ScratchDir dir_;
  std::optional<std::string> saved_;
};

// --- Masks ---

TEST(FontidMasks, OverlapOfMasksCentredOnOneCanvas) {
  struct Case {
    const char* what;
    Mask a, b;
    double expected;
  };
  const Case cases[] = {
      {"the same shape", mask_of({"##.", ".##"}), mask_of({"##.", ".##"}), 1.0},
      {"a small square in the middle of a large one", filled(2, 2), filled(4, 4), 4.0 / 16},
      // Offsets round down: a 1-wide mask on a 2-wide canvas sits in column 0.
      {"offsets rounded down", mask_of({"#"}), mask_of({"##"}), 0.5},
      {"no ink in common", mask_of({"#.", "#."}), mask_of({".#", ".#"}), 0.0},
      {"no ink at all", mask_of({".."}), mask_of({"."}), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(detail::iou(c.a, c.b), c.expected) << c.what;
    EXPECT_DOUBLE_EQ(detail::iou(c.b, c.a), c.expected) << c.what << " (swapped)";
  }
}

TEST(FontidMasks, CropCutsToTheInk) {
  const Mask cut = detail::crop(mask_of({"....", ".#..", "..#.", "...."}));
  EXPECT_EQ(cut.height, 2);
  EXPECT_EQ(cut.width, 2);
  EXPECT_EQ(cut.cells, (std::vector<std::uint8_t>{1, 0, 0, 1}));
  EXPECT_TRUE(detail::crop(mask_of({"...", "..."})).cells.empty());
}

TEST(FontidMasks, ScalingRoundsHalvesToEvenAndKeepsStrokes) {
  struct Case {
    int rows, cols;
    double k;
    int want_rows, want_cols;
  };
  const Case cases[] = {
      {5, 7, 0.5, 2, 4},     // 2.5 and 3.5 go to the even neighbour
      {3, 3, 0.1, 1, 1},     // never below one
      {40, 20, 2.0, 80, 40},
  };
  for (const Case& c : cases) {
    const Mask m = detail::scale(filled(c.rows, c.cols), c.k);
    EXPECT_EQ(m.height, c.want_rows) << c.rows << "x" << c.cols << " by " << c.k;
    EXPECT_EQ(m.width, c.want_cols) << c.rows << "x" << c.cols << " by " << c.k;
    EXPECT_EQ(std::count(m.cells.begin(), m.cells.end(), 1), static_cast<long>(m.cells.size())) << "solid stays solid";
  }

  // A vertical stroke two cells wide in a 20-wide mask survives halving as
  // one column, and the empty rest stays empty.
  Mask stroke{20, 20, std::vector<std::uint8_t>(400, 0)};
  for (int r = 0; r < 20; ++r) stroke.cells[static_cast<std::size_t>(r) * 20 + 8] = stroke.cells[r * 20 + 9] = 1;
  const Mask half = detail::resize(stroke, 10, 10);
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) EXPECT_EQ(half.ink(r, c), c == 4) << r << "," << c;
  }
  EXPECT_EQ(detail::resize(stroke, 20, 20).cells, stroke.cells);
}

// --- Sampling resolution ---

TEST(FontidSampling, ResolutionGivesAboutFortyEightPixelsToSevenTenthsOfAnEm) {
  const std::pair<double, int> cases[] = {
      {10, 493},  // 48 / 7 × 72 = 493.7, cut to an integer
      {20, 246},
      {4, 900},    // clamped
      {72, 144},   // clamped
      {0.5, 900},  // 0.7 em below one point counts as one point
  };
  for (const auto& [size, dpi] : cases) EXPECT_EQ(detail::render_dpi(size), dpi) << size;
}

// --- Features ---

TEST(FontidFeatures, MeasuresOfTheFeatureCharacters) {
  const std::map<char, Mask> masks = {
      {'H', filled(10, 8)},
      {'x', filled(6, 6)},
      {'n', filled(5, 6)},  // ignored for the x-height while "x" is there
      {'d', filled(12, 6)},
      {'o', mask_of({"##", "#.", "##"})},
      {'e', filled(2, 9)},  // too flat to count
      {'z', filled(9, 9)},  // not a feature character
  };
  const auto from = [](const std::map<char, Mask>& set) {
    return detail::features([&](char c) -> const Mask* {
      const auto it = set.find(c);
      return it == set.end() ? nullptr : &it->second;
    });
  };
  const Features f = from(masks);
  EXPECT_DOUBLE_EQ(f.at("a_H"), 0.8);
  EXPECT_DOUBLE_EQ(f.at("d_H"), 1.0);
  EXPECT_DOUBLE_EQ(f.at("a_o"), 2.0 / 3);
  EXPECT_DOUBLE_EQ(f.at("d_o"), 5.0 / 6);
  EXPECT_DOUBLE_EQ(f.at("xh"), 0.6);
  EXPECT_DOUBLE_EQ(f.at("asc"), 1.2);
  EXPECT_FALSE(f.contains("a_e"));
  EXPECT_FALSE(f.contains("a_z"));

  std::map<char, Mask> without_x = masks;
  without_x.erase('x');
  EXPECT_DOUBLE_EQ(from(without_x).at("xh"), 0.5);

  std::map<char, Mask> without_h = masks;
  without_h.erase('H');
  const Features no_ratios = from(without_h);
  EXPECT_FALSE(no_ratios.contains("xh"));
  EXPECT_FALSE(no_ratios.contains("asc"));
}

TEST(FontidFeatures, DistanceOverTheKeysBothHave) {
  const Features sample = {{"a_o", 1.0}, {"d_o", 0.5}, {"xh", 0.7}};
  EXPECT_DOUBLE_EQ(detail::feature_distance(sample, {{"a_o", 1.25}, {"d_o", 0.4}}), 1.0);
  EXPECT_DOUBLE_EQ(detail::feature_distance(sample, {{"a_o", 1.0}, {"d_o", 0.5}, {"xh", 0.7}, {"asc", 3.0}}), 0.0);
  EXPECT_DOUBLE_EQ(detail::feature_distance(sample, {{"a_o", 1.0}, {"a_H", 1.0}}), 9.0);  // one shared key
}

// --- Scoring ---

// The sample's masks, and a face whose glyphs are the same shapes drawn twice as large.
struct GlyphSet {
  Sample sample;
  std::map<char, Mask> face;

  std::optional<double> score() const {
    return detail::glyph_score(sample, [&](char c) -> const Mask* {
      const auto it = face.find(c);
      return it == face.end() ? nullptr : &it->second;
    });
  }
};

GlyphSet twice_as_large(std::string_view chars) {
  GlyphSet set;
  int n = 0;
  for (char c : chars) {
    ++n;
    const int rows = 8 + n % 3 * 2, cols = 4 + n % 4 * 2;
    set.sample[c].push_back(filled(rows, cols));
    set.face[c] = filled(2 * rows, 2 * cols);
  }
  return set;
}

TEST(FontidScoring, FaceGlyphsAreScaledToTheSamplesReferenceHeight) {
  GlyphSet set = twice_as_large("HEoa");
  EXPECT_DOUBLE_EQ(set.score().value(), 1.0);

  // Without a capital of the reference set, x-height letters set the scale.
  set = twice_as_large("xnoa");
  EXPECT_DOUBLE_EQ(set.score().value(), 1.0);

  // Neither: nothing to scale by.
  set = twice_as_large("oaeb");
  EXPECT_FALSE(set.score());

  // A face without any sampled reference character cannot be scaled.
  set = twice_as_large("Hoae");
  set.face.erase('H');
  EXPECT_FALSE(set.score());

  // The best of a character's masks counts.
  set = twice_as_large("Hoae");
  set.sample['o'].insert(set.sample['o'].begin(), mask_of({"#....", "....."}));
  EXPECT_DOUBLE_EQ(set.score().value(), 1.0);
}

TEST(FontidScoring, TooFewComparedCharactersPassTheFaceOver) {
  struct Case {
    std::string_view sampled;
    std::string_view face_has;
    bool scored;
  };
  const Case cases[] = {
      {"Hoae", "Hoa", true},            // three is enough with few sampled
      {"Hoae", "Ho", false},            // fewer than three
      {"Hoaebcdfgi", "Hoaeb", true},    // half of ten
      {"Hoaebcdfgi", "Hoae", false},    // fewer than half
  };
  for (const Case& c : cases) {
    GlyphSet set = twice_as_large(c.sampled);
    std::erase_if(set.face, [&](const auto& entry) { return c.face_has.find(entry.first) == std::string_view::npos; });
    EXPECT_EQ(set.score().has_value(), c.scored) << c.sampled << " against " << c.face_has;
  }
}

TEST(FontidScoring, WhereAFaceLiesAndWhatItCoversMoveItsScore) {
  struct Case {
    const char* path;
    bool other_script;
    bool maps_alef;
    double expected;
  };
  const Case cases[] = {
      {"/Library/Fonts/Arial.ttf", false, false, 0.004},
      {"/System/Library/Fonts/Supplemental/Arial.ttf", false, false, 0.004},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false, true, 0.004},  // system faces may cover Arabic
      {"/home/me/.fonts/Clone.ttf", false, true, -0.015},
      {"/home/me/.fonts/Latin.ttf", false, false, 0.0},
      {"/home/me/.fonts/Unicode.ttf", true, true, -0.05},  // one penalty, not both
      {"/Library/Fonts/Arial Unicode.ttf", true, false, -0.05 + 0.004},
      {"/Library/FontsExtra/Latin.ttf", false, false, 0.004},  // a prefix of the path, as written
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(detail::score_adjustment(c.path, c.other_script, c.maps_alef), c.expected, 1e-12) << c.path;
  }
}

TEST(FontidScoring, TextFacesWinNearTiesWithMathAndSymbolFaces) {
  const std::pair<const char*, bool> families[] = {
      {"DejaVu Math TeX Gyre", true}, {"Standard Symbols PS", true}, {"Zapf Dingbats", true},
      {"Noto Music", true},           {"DejaVu Serif", false},       {"Liberation Sans", false},
  };
  for (const auto& [family, symbol] : families) EXPECT_EQ(detail::symbol_family(family), symbol) << family;
  // The glyph scores of DejaVu Serif and its math companion on a serif sample
  // lie a hair apart; after adjustment the text face must lead.
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  const double math = 0.8101 + detail::score_adjustment(dejavu + "DejaVuMathTeXGyre.ttf", false, false, true);
  const double serif = 0.8100 + detail::score_adjustment(dejavu + "DejaVuSerif.ttf", false, false, false);
  EXPECT_GT(serif, math);
}

TEST(FontidScoring, FacesMadeForAnotherScript) {
  REQUIRE_FONTS(SANS);
  struct Case {
    const char* family;
    const char* ps;
    bool other;
  };
  // The PostScript name locates the file; the family name is what is judged.
  const Case cases[] = {
      {"Arial Unicode MS", "DejaVuSans", true},
      {"Lao Sangam MN", "DejaVuSans", true},
      {"Laos Serif", "DejaVuSans", false},  // "lao " needs its space
      {"Hiragino Sans", "DejaVuSans", true},
      {"DejaVu Sans", "DejaVuSans", false},
      {"Arial Unicode MS", "NoSuchFace-Regular", false},  // no file: never
  };
  for (const Case& c : cases) {
    const Face face(c.family, "Regular", c.ps, 400, false);
    EXPECT_EQ(other_script(face), c.other) << c.family;
  }
}

// --- Choosing the document's family ---

Identification result(int glyphs, std::vector<ScoredFace> top) {
  Identification r;
  r.glyphs = glyphs;
  r.top = std::move(top);
  return r;
}

TEST(FontidChooseFamily, GlyphWeightedTotalsDecide) {
  // Faces without a file: never judged as made for another script.
  const Face a("Alpha", "Regular", "QdAlpha-Regular", 400, false);
  const Face a_bold("Alpha", "Bold", "QdAlpha-Bold", 700, false);
  const Face b("Beta", "Regular", "QdBeta-Regular", 400, false);
  const Face c("Gamma", "Regular", "QdGamma-Regular", 400, false);
  const Face arabic("Noto Naskh Arabic", "Regular", "QdNaskh-Regular", 400, false);

  std::vector<std::optional<Identification>> none = {std::nullopt, std::nullopt};
  EXPECT_EQ(choose_family(none), std::nullopt);
  EXPECT_EQ(choose_family({}), std::nullopt);

  // A family missing from a result gets that result's lowest score less
  // 0.05; one first seen later gets nothing for the results before.
  // Alpha: 10 × 0.9 + 20 × (0.6 − 0.05) = 20; Beta: 10 × 0.8 + 20 × 0.9 = 26; Gamma: 20 × 0.6 = 12.
  std::vector<std::optional<Identification>> results = {
      result(10, {{&a, 0.9}, {&b, 0.8}}),
      std::nullopt,
      result(20, {{&b, 0.9}, {&c, 0.6}}),
  };
  EXPECT_EQ(choose_family(results), "Beta");
  // Beta's total falls to 10 × 0.8 + 20 × 0.7 = 22 and Alpha's, with its
  // bold member's 0.95 counting in the last result, rises to 9 + 19 = 28.
  results[2] = result(20, {{&b, 0.7}, {&a_bold, 0.95}, {&a, 0.5}, {&c, 0.6}});
  EXPECT_EQ(choose_family(results), "Alpha");

  // An Arabic family needs more than 1/0.95 of a Latin family's total.
  EXPECT_EQ(choose_family(std::vector<std::optional<Identification>>{result(10, {{&arabic, 0.80}, {&a, 0.77}})}),
            "Alpha");  // 7.6 against 7.7
  EXPECT_EQ(choose_family(std::vector<std::optional<Identification>>{result(10, {{&arabic, 0.82}, {&a, 0.77}})}),
            "Noto Naskh Arabic");  // 7.79 against 7.7
}

TEST(FontidChooseFamily, FacesMadeForAnotherScriptDoNotCount) {
  REQUIRE_FONTS(SANS);
  const Face unicode("Arial Unicode MS", "Regular", "DejaVuSans", 400, false);
  const Face latin("Alpha", "Regular", "QdAlpha-Regular", 400, false);
  std::vector<std::optional<Identification>> results = {result(50, {{&unicode, 0.99}})};
  EXPECT_EQ(choose_family(results), std::nullopt);
  results.push_back(result(5, {{&unicode, 0.99}, {&latin, 0.6}}));
  EXPECT_EQ(choose_family(results), "Alpha");
}

// --- Feature cache ---

TEST(FontidCache, LivesUnderTheCacheFolderOfTheEnvironment) {
  std::optional<std::string> xdg, home;
  if (const char* v = std::getenv("XDG_CACHE_HOME")) xdg = v;
  if (const char* v = std::getenv("HOME")) home = v;
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
  EXPECT_EQ(cache_path(), fs::path("/var/cache/me/QuirelleDavoz/fontid_features_v2.json"));
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
  EXPECT_EQ(cache_path(), fs::path("/home/someone/.cache/QuirelleDavoz/fontid_features_v2.json"));
  setenv("XDG_CACHE_HOME", "", 1);
  EXPECT_EQ(cache_path(), fs::path("/home/someone/.cache/QuirelleDavoz/fontid_features_v2.json"));
  for (const auto& [name, value] : {std::pair{"XDG_CACHE_HOME", xdg}, std::pair{"HOME", home}}) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
}

TEST(FontidCache, ReadsBackWhatItWroteAndNothingFromADamagedFile) {
  test::ScratchDir dir;
  const fs::path file = dir / "deeper/cache.json";
  const std::map<std::string, Features> records = {
      {"Face-Regular", {{"a_o", 0.925}, {"xh", 0.1 + 0.2}}},
      {"Empty-Face", {}},
  };
  ASSERT_TRUE(detail::write_cache(file, records));
  EXPECT_EQ(detail::read_cache(file), records);
  // Written through a temporary file that is renamed into place, so none is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  const std::pair<const char*, std::map<std::string, Features>> damaged[] = {
      {"{\"Face-Regular\": {\"a_o\": 0.9", {}},  // cut short
      {"not json at all", {}},
      {"[1, 2, 3]", {}},  // not an object
      {"", {}},
      // Records that are not objects of finite numbers are left out, to be computed again.
      {R"({"Good": {"a_o": 1}, "Text": "x", "Nested": {"a_o": [1]}, "Null": {"xh": null}, "List": [1]})",
       {{"Good", {{"a_o", 1.0}}}}},
      {R"({"Good": {"a_o": 1}, "Huge": {"a_o": 1e999}})", {}},  // a number beyond doubles spoils the file
  };
  for (const auto& [text, expected] : damaged) {
    test::write_file(file, text);
    EXPECT_EQ(detail::read_cache(file), expected) << text;
  }
  EXPECT_TRUE(detail::read_cache(dir / "missing.json").empty());
  // A folder where the file should be: nothing read, nothing written, no crash.
  fs::create_directories(dir / "folder.json");
  EXPECT_TRUE(detail::read_cache(dir / "folder.json").empty());
  EXPECT_FALSE(detail::write_cache(dir / "folder.json", records));
}

TEST(FontidCache, StoredRecordsAreUsedAndMissingOnesAdded) {
  REQUIRE_FONTS(SANS, SERIF);
  test::ScratchDir dir;
  const fs::path file = dir / "QuirelleDavoz/fontid_features_v2.json";
  const Face sans("DejaVu Sans", "Book", "DejaVuSans", 400, false);
  const Face serif("DejaVu Serif", "Book", "DejaVuSerif", 400, false);
  const Face missing("Nowhere", "Regular", "QdNowhere-Regular", 400, false);
  const std::vector<const Face*> faces = {&sans, &serif, &missing};

  // A first identification computes everything and writes it down; a face
  // without a file is stored empty so that it is not examined again.
  auto usable = detail::candidate_features(faces, file);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0].first, &sans);
  EXPECT_EQ(usable[1].first, &serif);
  EXPECT_EQ(usable[0].second.size(), 2 * FEATURE_CHARS.size() + 2);
  auto stored = detail::read_cache(file);
  EXPECT_EQ(stored.at("DejaVuSans"), usable[0].second);
  EXPECT_TRUE(stored.at("QdNowhere-Regular").empty());

  // Stored records are trusted as they are: an empty one keeps its face out,
  // a changed one is used, and the file is not rewritten.
  stored["DejaVuSans"] = {};
  stored["DejaVuSerif"] = {{"a_o", 5.0}, {"d_o", 0.5}};
  stored["Removed-Face"] = {{"a_o", 1.0}};
  ASSERT_TRUE(detail::write_cache(file, stored));
  const std::string before = test::read_file(file);
  usable = detail::candidate_features(faces, file);
  ASSERT_EQ(usable.size(), 1u);
  EXPECT_EQ(usable[0].first, &serif);
  EXPECT_EQ(usable[0].second, (Features{{"a_o", 5.0}, {"d_o", 0.5}}));
  EXPECT_EQ(test::read_file(file), before);

  // A damaged file is rebuilt from the faces.
  test::write_file(file, "{\"DejaVuSans\": {");
  usable = detail::candidate_features(faces, file);
  EXPECT_EQ(usable.size(), 2u);
  stored = detail::read_cache(file);
  EXPECT_EQ(stored.size(), 3u);
  EXPECT_FALSE(stored.at("DejaVuSerif").empty());

  // A cache that cannot be written costs only the work.
  test::write_file(dir / "blocked", "a file where the folder should be");
  EXPECT_EQ(detail::candidate_features(faces, dir / "blocked/fontid_features_v2.json").size(), 2u);
}

// --- Faces of a collection ---

TEST(FontidFaces, MemberOfACollectionByPostScriptName) {
  REQUIRE_FONTS(SANS, SERIF);
  test::ScratchDir dir;
  const std::string pair = test::make_collection({test::read_file(SANS), test::read_file(SERIF)});
  for (const char* name : {"pair.ttc", "pair.OTC"}) test::write_file(dir / name, pair);
  test::write_file(dir / "pair.ttf", pair);
  const struct {
    std::string path, ps;
    int index;
  } cases[] = {
      {(dir / "pair.ttc").string(), "DejaVuSerif", 1},
      {(dir / "pair.ttc").string(), "DejaVuSans", 0},
      {(dir / "pair.OTC").string(), "DejaVuSerif", 1},  // any letter case
      {(dir / "pair.ttc").string(), "Nobody", 0},
      {(dir / "pair.ttf").string(), "DejaVuSerif", 0},  // not named as a collection
      {(dir / "gone.ttc").string(), "DejaVuSerif", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(face_index(c.path, c.ps), c.index) << c.path << " " << c.ps;

  // The member's own glyphs are drawn: the serif "H" is wider than the sans one.
  const auto sans_h = detail::draw_glyph((dir / "pair.ttc").string(), 0, U'H');
  const auto serif_h = detail::draw_glyph((dir / "pair.ttc").string(), 1, U'H');
  ASSERT_TRUE(sans_h && serif_h);
  EXPECT_LT(detail::iou(*sans_h, *serif_h), 0.9);
  EXPECT_DOUBLE_EQ(detail::iou(*serif_h, *detail::draw_glyph(SERIF, 0, U'H')), 1.0);
  EXPECT_FALSE(detail::draw_glyph(SANS, 0, U'\u4E00'));  // not in the font
  EXPECT_FALSE(detail::draw_glyph(SANS, 0, U' '));       // nothing drawn
  EXPECT_TRUE(cmap((dir / "gone.ttc").string(), 0)->empty());
}

// --- Glyphs cut from a page ---

struct Rendered {
  std::unique_ptr<pdf::Document> doc;
  std::shared_ptr<pdf::Page> page;
  std::shared_ptr<const pdf::TextPage> text;

  explicit Rendered(const std::string& pdf, int index = 0)
      : doc(test::open_pdf_bytes(pdf)),
        page(doc->page(index)),
        text(std::get<std::shared_ptr<const pdf::TextPage>>(page->get_text("rawdict"))) {}

  // The spans of the Type 3 fonts (all other fonts are named).
  std::vector<const pdf::TextSpan*> type3_spans() const {
    std::vector<const pdf::TextSpan*> spans;
    for (const auto& block : text->blocks) {
      for (const auto& line : block.lines) {
        for (const auto& span : line.spans) {
          if (span.font.starts_with("Type3")) spans.push_back(&span);
        }
      }
    }
    return spans;
  }
};

TEST(FontidPage, GlyphsAreCutAtTheCommonEm) {
  REQUIRE_FONTS(SANS);
  // The same text at two sizes: the larger is cut first, and both come out
  // at the common em, where a capital of DejaVu Sans is 73 pixels high.
  const Rendered r(test::type3_pdf({SANS}, {{test::paragraph("T1", 9, 72, 700) + test::paragraph("T1", 20, 72, 400)}}));
  const auto spans = r.type3_spans();
  ASSERT_FALSE(spans.empty());
  const Sample sample = page_glyphs(*r.page, spans);
  for (char c : std::string_view("HTEaoxgq0")) {
    ASSERT_TRUE(sample.contains(c)) << c;
    EXPECT_LE(sample.at(c).size(), 3u) << c;
  }
  const auto drawn_h = detail::draw_glyph(SANS, 0, U'H');
  for (const Mask& h : sample.at('H')) {
    EXPECT_NEAR(h.height, drawn_h->height, 3);
    EXPECT_GT(detail::iou(h, *drawn_h), 0.85);
  }
  EXPECT_FALSE(sample.contains(' '));

  // Only one cut per character: the largest size's.
  const Sample one = page_glyphs(*r.page, spans, 1);
  EXPECT_EQ(one.at('H').size(), 1u);
}

TEST(FontidPage, GlyphsFarLargerThanTheFontSizeSaysComeBackToTheCommonEm) {
  REQUIRE_FONTS(SANS);
  const ScratchCache cache;
  // 14-point glyphs from a font matrix ten times the usual with a size of 1.4.
  const Rendered r(test::type3_pdf({SANS}, {{test::paragraph("T1", 1.4, 72, 700, 18)}}, 10));
  const auto spans = r.type3_spans();
  ASSERT_FALSE(spans.empty());
  ASSERT_NEAR(spans[0]->size, 1.4, 1e-6);
  const Sample sample = page_glyphs(*r.page, spans);
  const auto drawn_h = detail::draw_glyph(SANS, 0, U'H');
  // Capitals of 0.7 em, about the 73 pixels DejaVu Sans has, not ten times that.
  EXPECT_NEAR(sample.at('H').front().height, 70, 2);
  EXPECT_GT(detail::iou(sample.at('H').front(), detail::scale(*drawn_h, 70.0 / drawn_h->height)), 0.85);
  const std::optional<Identification> found = identify(*r.page, spans);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family, "DejaVu Sans");
}

TEST(FontidPage, NeighboursEmptyBoxesAndBlankPlacesAreNotSampled) {
  REQUIRE_FONTS(SANS);
  const Rendered r(test::type3_pdf({SANS}, {{test::show_text("T1", 24, 72, 700, "HH")}}));
  const auto spans = r.type3_spans();
  ASSERT_EQ(spans.size(), 1u);
  const Sample sample = page_glyphs(*r.page, spans);
  ASSERT_EQ(sample.at('H').size(), 2u);
  // Closely set neighbours are kept out of each other's cut.
  const auto drawn_h = detail::draw_glyph(SANS, 0, U'H');
  for (const Mask& h : sample.at('H')) EXPECT_NEAR(h.width, drawn_h->width, 3);

  pdf::TextSpan moved = *spans[0];
  moved.chars[0].bbox = {300, 300, 320, 330};             // nothing drawn there
  moved.chars[1].bbox[2] = moved.chars[1].bbox[0] + 0.2;  // too narrow to hold a letter
  const pdf::TextSpan* edited[] = {&moved};
  EXPECT_TRUE(page_glyphs(*r.page, edited).empty());

  pdf::TextSpan no_size = *spans[0];
  no_size.size = -3;
  const pdf::TextSpan* unsized[] = {&no_size};
  EXPECT_TRUE(page_glyphs(*r.page, unsized).empty());
}

TEST(FontidPage, ARotatedPageGivesUprightGlyphs) {
  REQUIRE_FONTS(SERIF);
  const std::string content = test::paragraph("T1", 14, 72, 700);
  for (int rotate : {90, 180, 270}) {
    const Rendered upright(test::type3_pdf({SERIF}, {{content, 0}}));
    const Rendered turned(test::type3_pdf({SERIF}, {{content, rotate}}));
    const Sample a = page_glyphs(*upright.page, upright.type3_spans(), 1);
    const Sample b = page_glyphs(*turned.page, turned.type3_spans(), 1);
    ASSERT_EQ(a.size(), b.size()) << rotate;
    for (const auto& [c, masks] : a) EXPECT_GT(detail::iou(masks.front(), b.at(c).front()), 0.8) << c << " " << rotate;
  }
}

TEST(FontidPage, IdentifiesTheFaceTheGlyphsWereDrawnFrom) {
  REQUIRE_FONTS(SANS, NIMBUS_ROMAN, NIMBUS_SANS, C059);
  const ScratchCache cache;
  const std::pair<std::string, std::string> cases[] = {
      {SANS, "DejaVu Sans"},
      {NIMBUS_ROMAN, "Nimbus Roman"},
      {NIMBUS_SANS, "Nimbus Sans"},
      {C059, "C059"},
  };
  for (const auto& [file, family] : cases) {
    const Rendered r(test::type3_pdf({file}, {{test::paragraph("T1", 11, 72, 700)}}));
    const std::optional<Identification> found = identify(*r.page, r.type3_spans());
    ASSERT_TRUE(found) << file;
    EXPECT_EQ(found->family, family) << file;
    EXPECT_EQ(found->face->family, family);
    EXPECT_GT(found->score, 0.8) << file;
    ASSERT_GE(found->top.size(), 2u);
    EXPECT_EQ(found->runner_up, found->top[1].face->ps);
    EXPECT_NEAR(found->margin, found->top[0].score - found->top[1].score, 1e-4);
    for (std::size_t i = 1; i < found->top.size(); ++i) EXPECT_GE(found->top[i - 1].score, found->top[i].score);
    EXPECT_GE(found->glyphs, 40);
  }
  EXPECT_TRUE(fs::exists(cache.file()));
}

TEST(FontidPage, ScoresTheMembersOfOneFamily) {
  REQUIRE_FONTS(NIMBUS_SANS);
  const ScratchCache cache;
  const Rendered r(test::type3_pdf({NIMBUS_SANS}, {{test::paragraph("T1", 11, 72, 700)}}));
  const auto spans = r.type3_spans();
  const auto own = score_family(*r.page, spans, "Nimbus Sans");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->face->ps, "NimbusSans-Regular");
  const auto other = score_family(*r.page, spans, "Nimbus Roman");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->face->family, "Nimbus Roman");
  EXPECT_LT(other->score, own->score);
  EXPECT_FALSE(score_family(*r.page, spans, "No Such Family"));
}

TEST(FontidPage, ThreeDistinctCharactersAreTooFew) {
  REQUIRE_FONTS(SANS);
  const ScratchCache cache;
  const Rendered few(test::type3_pdf({SANS}, {{test::show_text("T1", 20, 72, 700, "HoH oHe HHe")}}));
  EXPECT_EQ(page_glyphs(*few.page, few.type3_spans()).size(), 3u);
  EXPECT_FALSE(identify(*few.page, few.type3_spans()));
  EXPECT_FALSE(score_family(*few.page, few.type3_spans(), "DejaVu Sans"));
  const Rendered four(test::type3_pdf({SANS}, {{test::show_text("T1", 20, 72, 700, "HoH oHe HHex")}}));
  EXPECT_TRUE(identify(*four.page, four.type3_spans()));
}

}  // namespace
}  // namespace qd::fonts
