/*
 * Tests the identification of unnamed PDF fonts by glyph shape. Text spans are first grouped by
 * page number, font name and rounded size; each group's scored faces then go through choose_faces,
 * which prefers a document family within a margin, enforces a minimum score and swaps in a neutral
 * family when the mean score is low. Unchosen groups are then given a face by fill_ins from the
 * most common choice, and report lists the families found. The last tests run the whole path on
 * generated Type 3 PDFs, with the feature cache redirected into a scratch folder, and check the
 * driver's log.
 */
#include "engine/font_identification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/office_fonts.h"
#include "pdfbackend/document.h"
#include "support/collected_log.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"
#include "support/type3_pdf.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;
using detail::FontGroup;
using detail::GroupKey;
using qd::fonts::Face;
using qd::fonts::ScoredFace;

// The whole-document tests skip unless these installed faces exist.
const std::string SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string NIMBUS_ROMAN = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

// --- Groups ---

TEST(FontGroups, SizesRoundAsThePageModelsDoThenHalvesToEven) {
  // Sizes are first rounded to one decimal, then halves go to even: 11.46 gives 11.5 and then 12,
  // and 10.549 gives 10.5 and then 10. NaN, infinity and sizes too large for an int give no key.
  const std::pair<double, std::optional<int>> cases[] = {
      {9.6, 10}, {10.4, 10}, {10.5, 10}, {11.5, 12}, {0.4, 0}, {-2.5, -2},
      // The page model's span holds 30.5 and 11.5: the key must be theirs.
      {30.500000476837158, 30}, {11.46, 12}, {10.549, 10},
      {std::nan(""), std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt}, {1e12, std::nullopt},
  };
  for (const auto& [size, rounded] : cases) EXPECT_EQ(detail::group_size(size), rounded) << size;
}

// Every character gets a 5 by 10 box; an empty `chars` gives a span with no characters.
qd::pdf::TextSpan span(std::string font, double size, std::u32string chars = U"abc") {
  qd::pdf::TextSpan s;
  s.font = std::move(font);
  s.size = size;
  for (char32_t c : chars) s.chars.push_back({{}, {0, 0, 5, 10}, c, false});
  return s;
}

qd::pdf::TextLine line(std::vector<qd::pdf::TextSpan> spans, qd::pdf::Point dir = {1, 0}) {
  qd::pdf::TextLine l;
  l.spans = std::move(spans);
  l.dir = dir;
  return l;
}

// Expected: the named font, the vertical line, the line slanted past the tolerance, the empty span
// and the image block all give no group. F1 at 9.6 and 10.4 both round to 10 and share a group;
// page index 4 appears as page 5 in the keys; and groups come in order of first appearance.
TEST(FontGroups, OneUnnamedFontAtOneRoundedSizeOnOnePage) {
  auto text = std::make_shared<qd::pdf::TextPage>();
  qd::pdf::TextBlock words;
  words.lines = {
      line({span("F1", 9.6), span("Helvetica", 10), span("Type3 (7 0 R)", 12)}),
      line({span("F1", 10.4), span("F1", 11)}),
      line({span("F1", 10)}, {0, 1}),            // vertical
      line({span("F2", 10)}, {0.9999, 0.0141}),  // slanted above the tolerance
      line({span("F3", 10)}, {0.99995, 0.01}),   // within it
      line({span("F4", 10, U"")}),               // no characters
  };
  qd::pdf::TextBlock picture;
  picture.type = qd::pdf::BlockType::image;
  text->blocks = {words, picture};

  const std::vector<FontGroup> groups = detail::page_groups(text, 4);
  std::vector<GroupKey> keys;
  std::vector<std::size_t> counts;
  for (const FontGroup& g : groups) {
    keys.push_back(g.key);
    counts.push_back(g.spans.size());
    EXPECT_EQ(g.page_index, 4);
    EXPECT_FALSE(g.result);
  }
  EXPECT_EQ(keys, (std::vector<GroupKey>{{5, "F1", 10}, {5, "Type3 (7 0 R)", 12}, {5, "F1", 11}, {5, "F3", 10}}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 1, 1, 1}));
  // Groups point into the text page itself, so the page must outlive them.
  EXPECT_EQ(groups[0].spans[1], &text->blocks[0].lines[1].spans[0]);
}

// --- Choosing a face per group ---

// Faces without files: the decisions only read their names, weights and slants.
struct FakeFaces {
  Face inter{"Inter", "Regular", "QdInter-Regular", 400, false};
  Face inter_bold{"Inter", "Bold", "QdInter-Bold", 700, false};
  Face lato{"Lato", "Regular", "QdLato-Regular", 400, false};
  Face lato_italic{"Lato", "Italic", "QdLato-Italic", 400, true};
  Face roboto{"Roboto", "Regular", "QdRoboto-Regular", 400, false};
  Face neutral{"Helvetica Neue", "Regular", "QdNeue-Regular", 400, false};
  Face neutral_bold{"Helvetica Neue", "Bold", "QdNeue-Bold", 700, false};
  Face neutral_italic{"Helvetica Neue", "Italic", "QdNeue-Italic", 400, true};
  // The neutral family in three styles, passed to choose_faces as replacements for low-confidence
  // choices.
  std::vector<const Face*> neutrals{&neutral, &neutral_bold, &neutral_italic};
};

// One static instance keeps the faces' addresses stable, since choices are compared by pointer.
const FakeFaces& fakes() {
  static const FakeFaces faces;
  return faces;
}

// Page numbers start at 1, so page_index is one less. A result exists only when a top list is
// given, and its face is the first entry; an empty list leaves a result with no face.
FontGroup group(int page, std::string font, int size, std::optional<std::vector<ScoredFace>> top) {
  FontGroup g;
  g.key = {page, std::move(font), size};
  g.page_index = page - 1;
  if (top) {
    g.result.emplace();
    g.result->top = std::move(*top);
    if (!g.result->top.empty()) g.result->face = g.result->top.front().face;
  }
  return g;
}

std::vector<std::string> names(const std::vector<const Face*>& faces) {
  std::vector<std::string> out;
  for (const Face* f : faces) out.push_back(f ? f->ps : "-");
  return out;
}

// The cases bound the rules: the family's face wins at 0.66 against 0.80 but not at 0.70 against
// 0.90, so the margin lies between 0.14 and 0.20; 0.55 is the lowest score kept and 0.54 is
// refused, whether it is the group's own best or the family's.
TEST(FontChoice, TheDocumentFamilyWinsWhileItIsCloseEnough) {
  const FakeFaces& f = fakes();
  struct Case {
    const char* what;
    std::optional<std::vector<ScoredFace>> top;
    std::optional<ScoredFace> family_score;  // what scoring the family gives
    const char* chosen;
  };
  const Case cases[] = {
      {"own best well ahead of the family's", std::vector<ScoredFace>{{&f.lato, 0.90}, {&f.inter, 0.70}}, std::nullopt,
       "QdLato-Regular"},
      {"the family's face within the margin", std::vector<ScoredFace>{{&f.lato, 0.80}, {&f.inter, 0.66}},
       std::nullopt, "QdInter-Regular"},
      {"a weak own best yields to the family", std::vector<ScoredFace>{{&f.lato, 0.50}},
       ScoredFace{&f.inter_bold, 0.60}, "QdInter-Bold"},
      {"the family's face too weak", std::vector<ScoredFace>{{&f.lato, 0.50}}, ScoredFace{&f.inter, 0.54}, "-"},
      {"no result of its own", std::nullopt, ScoredFace{&f.inter, 0.70}, "QdInter-Regular"},
      {"nothing at all", std::nullopt, std::nullopt, "-"},
      {"a pick below the minimum", std::vector<ScoredFace>{{&f.lato, 0.54}}, std::nullopt, "-"},
      {"exactly the minimum", std::vector<ScoredFace>{{&f.lato, 0.55}}, std::nullopt, "QdLato-Regular"},
  };
  for (const Case& c : cases) {
    // A second group, for the family to be found in a top list elsewhere;
    // no neutral faces, which are checked on their own below.
    const std::vector<FontGroup> groups = {group(1, "F1", 10, c.top),
                                           group(1, "F2", 10, std::vector<ScoredFace>{{&f.inter, 0.99}})};
    int asked = 0;
    // The scorer is only called for F1 and only when F1's top list lacks the family; F2's 0.99
    // Inter entry is what makes Inter findable.
    const detail::FamilyScorer scorer = [&](const FontGroup& g, const std::string& family) {
      EXPECT_EQ(family, "Inter");
      EXPECT_EQ(g.key.font, "F1") << "asked only when the top list lacks the family";
      ++asked;
      return c.family_score;
    };
    const auto chosen = detail::choose_faces(groups, "Inter", scorer, {});
    EXPECT_EQ(names(chosen)[0], c.chosen) << c.what;
    const bool family_in_top = c.top && std::any_of(c.top->begin(), c.top->end(),
                                                    [](const ScoredFace& s) { return s.face->family == "Inter"; });
    EXPECT_EQ(asked, family_in_top ? 0 : 1) << c.what;
  }

  // Without a document family each group keeps its own best.
  const std::vector<FontGroup> groups = {group(1, "F1", 10, std::vector<ScoredFace>{{&f.lato, 0.6}, {&f.inter, 0.59}})};
  EXPECT_EQ(names(detail::choose_faces(groups, std::nullopt, nullptr, {})), std::vector<std::string>{"QdLato-Regular"});
}

TEST(FontChoice, LowConfidenceTurnsEveryChosenFaceNeutral) {
  const FakeFaces& f = fakes();
  // Best scores 0.60, 0.80 and 0.50 average 0.63.
  const std::vector<FontGroup> groups = {
      group(1, "F1", 10, std::vector<ScoredFace>{{&f.inter_bold, 0.60}}),
      group(1, "F2", 10, std::vector<ScoredFace>{{&f.lato_italic, 0.80}}),
      group(1, "F3", 10, std::vector<ScoredFace>{{&f.roboto, 0.50}}),  // not chosen, but its score counts
  };
  // The mean 0.633 is below the threshold, so each chosen face becomes the neutral face of the
  // same weight or slant: bold becomes QdNeue-Bold and italic becomes QdNeue-Italic. F3's 0.50 is
  // below the minimum, so it gets no face but still counts in the mean.
  const auto chosen = detail::choose_faces(groups, std::nullopt, nullptr, f.neutrals);
  // F3 is later filled with QdNeue-Bold, because the two replaced faces tie on page 1 and the
  // first counted wins.
  EXPECT_EQ(names(chosen), (std::vector<std::string>{"QdNeue-Bold", "QdNeue-Italic", "-"}));
  // Fill-ins then use the replaced faces.
  EXPECT_EQ(names(detail::fill_ins(groups, chosen)), (std::vector<std::string>{"-", "-", "QdNeue-Bold"}));

  // Without the neutral family installed the faces stay.
  EXPECT_EQ(names(detail::choose_faces(groups, std::nullopt, nullptr, {})),
            (std::vector<std::string>{"QdInter-Bold", "QdLato-Italic", "-"}));

  // Confident enough: a mean of 0.78 exactly.
  const std::vector<FontGroup> confident = {
      group(1, "F1", 10, std::vector<ScoredFace>{{&f.inter_bold, 0.78}}),
      group(1, "F2", 10, std::vector<ScoredFace>{{&f.lato_italic, 0.78}}),
  };
  // A mean of exactly 0.78 keeps the faces, so the threshold lies above 0.633 and at most 0.78.
  EXPECT_EQ(names(detail::choose_faces(confident, std::nullopt, nullptr, f.neutrals)),
            (std::vector<std::string>{"QdInter-Bold", "QdLato-Italic"}));
}

TEST(FontChoice, UnchosenGroupsTakeTheirPagesMostCommonFace) {
  const FakeFaces& f = fakes();
  const std::vector<FontGroup> groups = {
      group(1, "F1", 10, std::nullopt), group(1, "F2", 10, std::nullopt), group(1, "F3", 10, std::nullopt),
      group(1, "F4", 10, std::nullopt), group(2, "F1", 10, std::nullopt), group(2, "F2", 10, std::nullopt),
      group(3, "F1", 10, std::nullopt), group(3, "F2", 9, std::nullopt),
  };
  // Page 1: Lato twice, Inter once; page 2: one Roboto; page 3: nothing chosen.
  const std::vector<const Face*> chosen = {&f.inter, &f.lato, &f.lato, nullptr, &f.roboto, nullptr, nullptr, nullptr};
  // Chosen groups get "-" because only unchosen ones are filled. Page 1's F4 takes Lato (two
  // against one), page 2's F2 takes Roboto, and page 3, with nothing chosen, takes the document's
  // most common face, Lato, at either size.
  EXPECT_EQ(names(detail::fill_ins(groups, chosen)),
            (std::vector<std::string>{"-", "-", "-", "QdLato-Regular", "-", "QdRoboto-Regular", "QdLato-Regular",
                                      "QdLato-Regular"}));
  // Equal counts: the first counted.
  const std::vector<const Face*> tied = {&f.inter, &f.lato, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // With Inter and Lato tied once each, the first counted wins on page 1 and, for page 3, across
  // the document.
  EXPECT_EQ(names(detail::fill_ins(groups, tied))[3], "QdInter-Regular");
  EXPECT_EQ(names(detail::fill_ins(groups, tied))[6], "QdInter-Regular");
  EXPECT_EQ(names(detail::fill_ins(groups, std::vector<const Face*>(groups.size(), nullptr))),
            std::vector<std::string>(groups.size(), "-"));
}

TEST(FontChoice, ReportListsEachFamilyOnceWithSortedStyles) {
  const FakeFaces& f = fakes();
  // Inter Bold given twice is listed once, and a family's styles come out sorted.
  const IdentifiedFamilies report = detail::report({&f.inter_bold, &f.lato_italic, &f.inter, &f.inter_bold});
  EXPECT_EQ(report, (IdentifiedFamilies{{"Inter", {"Bold", "Regular"}}, {"Lato", {"Italic"}}}));
}

// --- A whole document ---

// XDG_CACHE_HOME in a scratch folder, so that the feature cache goes there.
class DocumentFonts : public ::testing::Test {
 protected:
  // Keeps any earlier value so TearDown can restore it, or unset the variable if there was none.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }

  // Lives for the whole test, so the cache files stay readable until after TearDown.
  qd::test::ScratchDir cache_;
  std::optional<std::string> saved_;
};

// The name the text gives the first Type 3 font on the page other than `besides`.
std::string type3_name(qd::pdf::Document& doc, int page, const std::string& besides = "") {
  // std::get throws if get_text returns anything but a text page.
  const auto text = std::get<std::shared_ptr<const qd::pdf::TextPage>>(doc[page]->get_text("rawdict"));
  for (const auto& block : text->blocks) {
    for (const auto& l : block.lines) {
      for (const auto& s : l.spans) {
        // Unnamed fonts appear with names starting "Type3"; `besides` lets a second call skip the
        // font already found.
        if (s.font.starts_with("Type3") && s.font != besides) return s.font;
      }
    }
  }
  return "";
}

TEST_F(DocumentFonts, UnnamedFontsGetTheFaceTheirGlyphsShow) {
  // Page 2's paragraph at 11.6 rounds to 12, joining the same key as page 1's; "HoHe" at 30 pt
  // gives too few distinct glyphs to score, so that group is filled with its page's face.
  if (!fs::exists(SANS) || !fs::exists(NIMBUS_ROMAN)) GTEST_SKIP() << "needs DejaVu Sans and Nimbus Roman";
  // Page 1: DejaVu Sans at 12 pt beside a named font; page 2 the same font,
  // and four characters of Nimbus Roman too few to identify on their own.
  const std::string pdf = qd::test::type3_pdf(
      {SANS, NIMBUS_ROMAN},
      {{qd::test::paragraph("T1", 12, 72, 700) + qd::test::show_text("F1", 12, 72, 500, "Named text in Helvetica")},
       {qd::test::paragraph("T1", 11.6, 72, 700) + qd::test::show_text("T2", 30, 72, 300, "HoHe")}});
  const auto doc = qd::test::open_pdf_bytes(pdf);
  const std::string sans_font = type3_name(*doc, 0);
  ASSERT_FALSE(sans_font.empty());

  // Pages are asked for by index (0 and 1) but come back keyed by page number (1 and 2).
  const DocumentFaces found = identify_document_fonts(*doc, {0, 1});
  EXPECT_EQ(found.families, (IdentifiedFamilies{{"DejaVu Sans", {"Book"}}}));
  std::map<std::tuple<int, std::string, int>, std::string> entered;
  for (const auto& [page, faces] : found.pages) {
    // Flattened to (page, font, size) and the chosen face's PostScript name, so a single
    // comparison checks every entry.
    for (const auto& [key, face] : faces) entered[{page, key.first, key.second}] = face->ps;
  }
  const std::string roman_font = type3_name(*doc, 1, sans_font);
  // The Nimbus Roman group on page 2 is filled in with its page's face.
  EXPECT_EQ(entered, (std::map<std::tuple<int, std::string, int>, std::string>{
                         {{1, sans_font, 12}, "DejaVuSans"},
                         {{2, sans_font, 12}, "DejaVuSans"},
                         {{2, roman_font, 30}, "DejaVuSans"},
                     }));
  // Identifying glyphs writes the feature cache under the redirected cache folder.
  EXPECT_TRUE(fs::exists(cache_.path() / "QuirelleDavoz/fontid_features_v2.json"));

  // Only the wanted pages are looked at.
  for (const auto& [page, faces] : identify_document_fonts(*doc, {1}).pages) EXPECT_EQ(page, 2);
}

TEST_F(DocumentFonts, NamedFontsAndVerticalLinesCostNothing) {
  if (!fs::exists(SANS)) GTEST_SKIP() << "needs DejaVu Sans";
  // The text matrix 0 1 -1 0 turns the baseline to vertical, so the line is left out of grouping.
  const std::string vertical = "BT /T1 14 Tf 0 1 -1 0 300 200 Tm (The quick brown fox jumps) Tj ET\n";
  const std::string pdf = qd::test::type3_pdf(
      {SANS}, {{qd::test::paragraph("F1", 12, 72, 700)}, {vertical}, {""}});
  const auto doc = qd::test::open_pdf_bytes(pdf);
  const DocumentFaces found = identify_document_fonts(*doc, {0, 1, 2});
  EXPECT_TRUE(found.families.empty());
  EXPECT_TRUE(found.pages.empty());
  // Nothing was identified, so no glyph was rendered and no cache was made.
  EXPECT_FALSE(fs::exists(cache_.path() / "QuirelleDavoz"));
}

TEST_F(DocumentFonts, TheDriverLogsTheFamiliesFound) {
  if (!fs::exists(SANS)) GTEST_SKIP() << "needs DejaVu Sans";
  qd::test::ScratchDir dir;
  qd::test::write_file(dir / "shapes.pdf", qd::test::type3_pdf({SANS}, {{qd::test::paragraph("T1", 12, 72, 700)}}));
  qd::test::CollectedLog log;
  convert(dir / "shapes.pdf", dir.path(), 72, std::nullopt, {}, log.sink);
  // A position of 0 means the log begins with these lines, placing the families line between the
  // page count and the first page.
  EXPECT_EQ(log.progress.find("  shapes.pdf: 1 page(s), converting 1\n"
                              "    unnamed fonts identified by glyph shape: DejaVu Sans (Book)\n"
                              "    page 1/1 "),
            0u)
      << log.progress;
  // A new conversion starts from an empty table.
  qd::test::write_file(dir / "plain.pdf", qd::test::type3_pdf({SANS}, {{qd::test::paragraph("F1", 12, 72, 700)}}));
  qd::test::CollectedLog plain_log;
  convert(dir / "plain.pdf", dir.path(), 72, std::nullopt, {}, plain_log.sink);
  // A file with only named fonts reports no families, so nothing from the first conversion carries
  // over.
  EXPECT_EQ(plain_log.progress.find("unnamed fonts"), std::string::npos);
}

}  // namespace
}  // namespace qd::engine
