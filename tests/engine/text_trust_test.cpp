#include "engine/text_trust.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

#include <string>
#include <vector>

namespace qd::engine {
namespace {

// A span of the given characters, one em apart; `bare` marks which of them
// are only their codes ('b' bare, anything else mapped).
qd::pdf::TextSpan span_of(std::u32string_view text, std::string_view bare = {},
                          const std::string &font = "F1") {
  qd::pdf::TextSpan span;
  span.font = font;
  for (std::size_t i = 0; i < text.size(); ++i) {
    qd::pdf::TextChar ch;
    ch.c = text[i];
    ch.bbox = {10.0 * static_cast<double>(i), 0,
               10.0 * static_cast<double>(i + 1), 10};
    ch.bare = i < bare.size() && bare[i] == 'b';
    span.chars.push_back(ch);
  }
  span.bbox = {0, 0, 10.0 * static_cast<double>(text.size()), 10};
  return span;
}

TEST(TextTrust, SpansWhoseCharactersAreNotWhatTheGlyphsShow) {
  struct Case {
    const char *name;
    qd::pdf::TextSpan span;
    bool trusted;
  };
  const std::vector<Case> cases = {
      // Codes taken as themselves: beyond ASCII they mean nothing; within it
      // they are what a font coded as ASCII shows.
      {"bare Latin-1 and control codes",
       span_of(U"Q\u00e5\u00ab\u0003I\u00cb", "bbbbbb"), false},
      {"bare ASCII letters", span_of(U"strength", "bbbbbbbb"), true},
      // Unmapped diacritics among mapped letters leave the letters right.
      {"bare marks on mapped letters",
       span_of(U"\u05d1\u0002 \u05e8\u0002 \u05d0", ".b..b.."), true},
      // A glyph the font program could not tell, among letters it maps,
      // would be a stray letter in the word.
      {"one unrecovered glyph among mapped Arabic letters",
       span_of(U"الӖالية عربية",
               "..b"),
       false},
      // Control characters however they came.
      {"mapped control characters", span_of(U"a\u0001\u0002\u0003"), false},
      {"mapped private-use symbol", span_of(U"\uf095"), true},
      // Latin-1 symbols inside a word; the middle dot is Catalan's letter
      // joiner.
      {"symbols between letters", span_of(U"I\u00abA\u00aeJ"), false},
      {"middle dot and guillemets around words",
       span_of(U"col\u00b7legi \u00abmot\u00bb"), true},
      // Arabic letters glued to Latin ones, as a wrong mapping gives.
      {"Arabic glued to Latin", span_of(U"\u0628a\u0628b\u0628"), false},
      {"Arabic and Latin words apart", span_of(U"\u0628\u0627\u0628 word"),
       true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(span_trusted(c.span, false), c.trusted) << c.name;
  EXPECT_FALSE(span_trusted(span_of(U"strength"), true))
      << "a font judged unreadable";
}

TEST(TextTrust, FontsReadAsGibberishThroughout) {
  struct Case {
    const char *name;
    std::vector<qd::pdf::TextSpan> spans;
    bool unreadable;
  };
  const std::vector<Case> cases = {
      // An Arabic bitmap font: its ASCII-looking codes are as arbitrary as the
      // rest.
      {"bare codes, a quarter meaningless",
       {span_of(U"KD\u0003B", "bbbb"), span_of(U"Z", "b")},
       true},
      {"bare codes of ASCII text", {span_of(U"abcdef", "bbbbbb")}, false},
      // A ligature code now and then is what a Latin font coded as itself
      // gives.
      {"bare ASCII with one ligature",
       {span_of(U"the \u000cfth of the office rules",
                "bbbbbbbbbbbbbbbbbbbbbbbbbb")},
       false},
      // A font that maps its letters has said what they are.
      {"mapped letters, unmapped marks",
       {span_of(U"\u05d1\u0002 \u05e8\u0002 \u05d0", ".b..b..")},
       false},
  };
  for (const auto &c : cases) {
    qd::pdf::TextPage page;
    qd::pdf::TextBlock block;
    qd::pdf::TextLine line;
    line.spans = c.spans;
    block.lines.push_back(line);
    page.blocks.push_back(block);
    FontTallies tallies;
    tally_fonts(page, tallies);
    EXPECT_EQ(unreadable_fonts(tallies), c.unreadable
                                             ? std::vector<std::string>{"F1"}
                                             : std::vector<std::string>{})
        << c.name;
  }
}

TEST(TextTrust, UntrustedSpansLeaveTheirLinesAndEmptyLinesLeaveThePage) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock block;
  qd::pdf::TextLine raw;
  raw.spans = {span_of(U"\u00da\u0003", "bb", "T3")};
  raw.spans.back().bbox = {100, 0, 110, 10};
  block.lines.push_back(raw);
  page.blocks.push_back(block);
  const UntrustedText untrusted = untrusted_text(page, {"T3"});
  EXPECT_EQ(untrusted.untrusted_chars, 2);
  EXPECT_EQ(untrusted.fonts, std::vector<std::string>{"T3"});

  PageModel pm;
  auto mixed = std::make_shared<Line>();
  mixed->spans = {Span{"word", {0, 0, 40, 10}, "F1"},
                  Span{"\u00da", {100, 0, 110, 10}, "T3"}};
  auto gibberish = std::make_shared<Line>();
  gibberish->spans = {Span{"\u00da", {100.2, 0, 110, 10}, "T3"}};
  auto same_place_other_font = std::make_shared<Line>();
  same_place_other_font->spans = {Span{"note", {100, 0, 110, 10}, "F1"}};
  pm.lines = {mixed, gibberish, same_place_other_font};
  EXPECT_EQ(drop_untrusted_spans(pm, untrusted), 2);
  ASSERT_EQ(pm.lines.size(), 2u);
  EXPECT_EQ(pm.lines[0]->text(), "word");
  EXPECT_EQ(pm.lines[0]->bbox, (Box{0, 0, 40, 10}));
  EXPECT_EQ(pm.lines[1]->text(), "note");

  // Latin words around Arabic that stays in the picture keep their places,
  // without the spaces that parted them from it.
  auto around = std::make_shared<Line>();
  around->base_rtl = true;
  around->spans = {Span{"na-box ", {120, 0, 160, 10}, "F1", 10, 0, false, false, {3}},
                   Span{"\u00da", {100, 0, 110, 10}, "T3"},
                   Span{" enumerate", {30, 0, 95, 10}, "F1", 10, 0, false, false, {4}}};
  pm.lines = {around};
  EXPECT_EQ(drop_untrusted_spans(pm, untrusted), 1);
  ASSERT_EQ(pm.lines.size(), 2u);
  EXPECT_EQ(pm.lines[0]->text(), "na-box");
  EXPECT_EQ(pm.lines[0]->bbox, (Box{120, 0, 160, 10}));
  EXPECT_EQ(pm.lines[1]->text(), "enumerate");
  EXPECT_EQ(pm.lines[1]->bbox, (Box{30, 0, 95, 10}));
  EXPECT_EQ(pm.lines[1]->base_rtl, std::optional<bool>(true));
  EXPECT_TRUE(pm.lines[0]->spans[0].space_widths.empty());
  EXPECT_TRUE(pm.lines[1]->spans[0].space_widths.empty());
}

// The window of a box on a 100 x 50 render at 2 pixels a point. Boxes come
// from the page's matrices and may lie anywhere, past int's range or NaN.
TEST(TextTrust, PixelWindowsStayInsideTheRender) {
  const double huge = 7.4e25, nan = std::nan("");
  const std::vector<std::pair<qd::pdf::Rect, std::array<int, 4>>> cases = {
      {qd::pdf::Rect(10, 5, 20.2, 10), {19, 9, 42, 21}},       // inside, one pixel of pad
      {qd::pdf::Rect(-huge, -huge, huge, huge), {0, 0, 100, 50}},
      {qd::pdf::Rect(huge, huge, 2 * huge, 2 * huge), {100, 50, 100, 50}},  // empty, past the edge
      {qd::pdf::Rect(nan, nan, nan, nan), {0, 0, 0, 0}},
  };
  for (const auto& [box, window] : cases) {
    EXPECT_EQ(detail::pixel_window(box, 2.0, 1, 100, 50), window) << box.x0;
  }
}

} // namespace
} // namespace qd::engine
