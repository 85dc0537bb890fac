// Text boxes over the page picture: where they go, how big they are, and the
// paragraph and run markup Word reads the text from.
#include "engine/text_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/block_layout.h"

namespace qd::engine {
namespace {

Span span(std::string text, Box box, double size = 12.0, std::uint32_t colour = 0) {
  Span s;
  s.text = std::move(text);
  s.bbox = box;
  s.size = size;
  s.color = colour;
  s.font = "Helvetica";
  return s;
}

LinePtr line(std::vector<Span> spans, Box box, Direction dir = {}) {
  auto l = std::make_shared<Line>();
  l->spans = std::move(spans);
  l->bbox = box;
  l->direction = dir;
  return l;
}

// The value of the first `attribute="..."` after `element` in the markup.
std::string attr(const std::string& xml, const std::string& element, const std::string& attribute) {
  const auto at = xml.find("<" + element);
  if (at == std::string::npos) return "<missing " + element + ">";
  const std::regex re(attribute + "=\"([^\"]*)\"");
  std::smatch m;
  const std::string rest = xml.substr(at, xml.find('>', at) - at);
  return std::regex_search(rest, m, re) ? m[1].str() : "<missing " + attribute + ">";
}

std::string text_between(const std::string& xml, const std::string& open, const std::string& close) {
  const auto a = xml.find(open);
  if (a == std::string::npos) return "<missing>";
  const auto b = xml.find(close, a + open.size());
  return xml.substr(a + open.size(), b - a - open.size());
}

// The space before each paragraph of a frame, in twentieths of a point, as written.
std::vector<std::string> spaces_before(const std::string& xml) {
  std::vector<std::string> before;
  for (std::size_t at = 0; (at = xml.find("<w:spacing w:before=\"", at)) != std::string::npos; ++at) {
    const auto start = at + 21;
    before.push_back(xml.substr(start, xml.find('"', start) - start));
  }
  return before;
}

std::vector<std::string> frames_of(std::vector<LinePtr> lines, double scale = 1.0) {
  PageModel pm;
  pm.number = 1;
  pm.width = 612;
  pm.height = 792;
  pm.lines = std::move(lines);
  detail::IdCounter ids;
  return detail::block_frames(pm, scale, ids);
}

TEST(TextFrames, ASingleUprightLine) {
  const auto frames = frames_of({line({span("ab", {100, 200, 130, 214})}, {100, 200, 130, 214})});
  ASSERT_EQ(frames.size(), 1u);
  const std::string& f = frames[0];
  // 44.4 x 21.6 pt at (92.8, 196.2), centred.
  EXPECT_EQ(text_between(f, "<wp:positionH relativeFrom=\"page\"><wp:posOffset>", "<"), "1178560");
  EXPECT_EQ(text_between(f, "<wp:positionV relativeFrom=\"page\"><wp:posOffset>", "<"), "2491740");
  EXPECT_EQ(attr(f, "wp:extent", "cx"), "563880");
  EXPECT_EQ(attr(f, "wp:extent", "cy"), "274320");
  EXPECT_EQ(attr(f, "a:xfrm", "rot"), "0");
  EXPECT_NE(f.find(R"(<w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/>)"), std::string::npos);
  EXPECT_NE(f.find(R"(<w:jc w:val="center"/>)"), std::string::npos);
  EXPECT_NE(f.find(R"(<w:sz w:val="24"/><w:szCs w:val="24"/>)"), std::string::npos);
  EXPECT_EQ(attr(f, "wp:anchor", "behindDoc"), "0");
  EXPECT_EQ(attr(f, "wp:docPr", "name"), "Text 1");
  EXPECT_EQ(attr(f, "a:graphicData", "uri"), "http://schemas.microsoft.com/office/word/2010/wordprocessingShape");
}

TEST(TextFrames, ASingleRightToLeftLineKeepsItsRightEdge) {
  const auto frames =
      frames_of({line({span("\u0645\u0646", {100, 200, 130, 214})}, {100, 200, 130, 214})});
  ASSERT_EQ(frames.size(), 1u);
  const std::string& f = frames[0];
  const double x = std::stod(text_between(f, "<wp:posOffset>", "<")) / 12700.0;
  const double w = std::stod(attr(f, "wp:extent", "cx")) / 12700.0;
  // The box has no insets: its right edge is where the text ends.
  EXPECT_NEAR(x + w, 130, 1e-6);
  EXPECT_EQ(f.find("<w:jc"), std::string::npos);
  EXPECT_NE(f.find("<w:pPr><w:bidi/>"), std::string::npos);
  EXPECT_NE(f.find("<w:rtl/>"), std::string::npos);
}

TEST(TextFrames, ALeftAlignedBlockStartsWhereItsLinesStart) {
  // Lines sharing their left edge and nothing else: the text starts at 100,
  // so the inset-free box must too.
  const auto frames = frames_of({line({span("abcdefgh", {100, 200, 200, 210}, 10)}, {100, 200, 200, 210}),
                                 line({span("abcd", {100, 212, 150, 222}, 10)}, {100, 212, 150, 222}),
                                 line({span("abcdef", {100, 224, 180, 234}, 10)}, {100, 224, 180, 234})});
  ASSERT_EQ(frames.size(), 1u);
  const std::string& f = frames[0];
  EXPECT_EQ(f.find("<w:jc"), std::string::npos);
  EXPECT_NEAR(std::stod(text_between(f, "<wp:posOffset>", "<")) / 12700.0, 100, 1e-4);
}

TEST(TextFrames, ABlockOfExactLinesPutsItsFirstBaselineOnThePdfs) {
  // Word and LibreOffice set a line of exact height 12 with its baseline 9.6
  // below its top. Two fonts whose boxes reach 2 and 4 pt below the baseline:
  // the same boxes, different baselines, so different places for the box.
  for (const double baseline : {108.0, 106.0}) {
    std::vector<LinePtr> lines;
    for (double top : {100.0, 112.0, 124.0}) {
      lines.push_back(line({span("ab", {100, top, 130, top + 10}, 10)}, {100, top, 130, top + 10}));
      lines.back()->baseline = baseline + (top - 100.0);
    }
    const auto frames = frames_of(lines);
    ASSERT_EQ(frames.size(), 1u);
    const std::string& f = frames[0];
    const double top = std::stod(text_between(f, "<wp:positionV relativeFrom=\"page\"><wp:posOffset>", "<")) / 12700.0;
    const double height = std::stod(attr(f, "wp:extent", "cy")) / 12700.0;
    // The text (3 × 12 pt) is centred in the box.
    EXPECT_NEAR(top + (height - 36) / 2 + 9.6, baseline, 1e-4) << baseline;
  }
}

TEST(TextFrames, ALineSetInFromTheAlignedEdgeKeepsItsIndent) {
  // A paragraph and two items set in under it, left to right and right to
  // left: aligned to the block's edge, the items would move by their indent.
  struct Case {
    std::string name;
    std::vector<LinePtr> lines;
    std::string indent;  // the items' paragraph indentation
  };
  std::vector<Case> cases;
  cases.push_back({"left to right, items 8 pt in",
                   {line({span("abcdefghij", {100, 200, 300, 210}, 10)}, {100, 200, 300, 210}),
                    line({span("abc", {108, 212, 180, 222}, 10)}, {108, 212, 180, 222}),
                    line({span("abcdefgh", {108, 224, 260, 234}, 10)}, {108, 224, 260, 234})},
                   R"(<w:ind w:start="160"/>)"});
  cases.push_back({"right to left, items 8 pt in",
                   {line({span("\u0645\u0646\u0645\u0646\u0645", {100, 200, 300, 210}, 10)}, {100, 200, 300, 210}),
                    line({span("\u0645\u0646\u0645", {220, 212, 292, 222}, 10)}, {220, 212, 292, 222}),
                    line({span("\u0645\u0646\u0645\u0646", {140, 224, 292, 234}, 10)}, {140, 224, 292, 234})},
                   R"(<w:ind w:start="160"/>)"});
  for (const Case& c : cases) {
    const auto frames = frames_of(c.lines);
    ASSERT_EQ(frames.size(), 1u) << c.name;
    const std::string& f = frames[0];
    std::size_t count = 0;
    for (std::size_t at = f.find(c.indent); at != std::string::npos; at = f.find(c.indent, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << c.name << ": the two items, not the paragraph";
    const double x = std::stod(text_between(f, "<wp:posOffset>", "<")) / 12700.0;
    const double w = std::stod(attr(f, "wp:extent", "cx")) / 12700.0;
    // The aligned edge is the paragraph's; the box holds each item at its indent.
    if (c.name.rfind("left", 0) == 0) {
      EXPECT_NEAR(x, 100, 1e-4) << c.name;
    } else {
      EXPECT_NEAR(x + w, 300, 1e-4) << c.name;
    }
  }
}

TEST(TextFrames, ALineAloneOnOneBaselineIsPlacedByItToo) {
  // Its box's centre is where the PDF font's ascent and descent put it; the
  // baseline is where the text is. A line whose text does not sit on one
  // baseline (raised, lowered, smaller) keeps its centre and Word's own height.
  struct Case {
    std::string name;
    std::vector<Span> spans;
    bool by_baseline;
  };
  std::vector<Case> cases;
  cases.push_back({"one font", {span("ab", {100, 200, 130, 210}, 10)}, true});
  cases.push_back({"two fonts of one size, boxes a little apart",
                   {span("ab", {100, 200, 130, 210}, 10), span("12", {130, 201, 150, 211.5}, 10)}, true});
  cases.push_back({"a raised numerator",
                   {span("f(x) =", {100, 200, 130, 210}, 10), span("x + 1", {130, 195, 160, 205}, 10)}, false});
  cases.push_back({"a smaller index", {span("V", {100, 200, 110, 210}, 10), span("n", {110, 204, 114, 211}, 7)}, false});
  for (const Case& c : cases) {
    auto l = line(c.spans, {100, 195, 160, 211.5});
    l->baseline = 208;
    const auto frames = frames_of({l});
    ASSERT_EQ(frames.size(), 1u) << c.name;
    const std::string& f = frames[0];
    const double top = std::stod(text_between(f, "<wp:positionV relativeFrom=\"page\"><wp:posOffset>", "<")) / 12700.0;
    const double height = std::stod(attr(f, "wp:extent", "cy")) / 12700.0;
    if (c.by_baseline) {
      EXPECT_NE(f.find(R"(w:line="244" w:lineRule="exact")"), std::string::npos) << c.name;  // 1.22 x 10 pt
      EXPECT_NEAR(top + (height - 12.2) / 2 + 0.8 * 12.2, 208, 1e-3) << c.name;
    } else {
      EXPECT_NE(f.find(R"(w:lineRule="auto")"), std::string::npos) << c.name;
      EXPECT_NEAR(top + height / 2, (195 + 211.5) / 2, 1e-3) << c.name;
    }
  }
}

TEST(TextFrames, AQuarterTurnedLineIsVerticalTextInAnUprightBoxOverIt) {
  // Running up the page (read bottom to top) and down it (top to bottom).
  const std::vector<std::pair<Direction, const char*>> cases = {{{0, -1}, "vert270"}, {{0, 1}, "vert"}};
  for (const auto& [direction, vert] : cases) {
    const auto frames = frames_of({line({span("ab", {50, 100, 64, 300})}, {50, 100, 64, 300}, direction)});
    ASSERT_EQ(frames.size(), 1u);
    const std::string& f = frames[0];
    EXPECT_EQ(attr(f, "a:xfrm", "rot"), "0") << vert;
    EXPECT_EQ(attr(f, "wps:bodyPr", "vert"), vert);
    // Centred on the line's box: 57 - 21.6 / 2 from the left.
    EXPECT_EQ(text_between(f, "<wp:posOffset>", "<"), "586740") << vert;
    EXPECT_EQ(attr(f, "wp:extent", "cx"), std::to_string(static_cast<long>(std::nearbyint(21.6 * 12700)))) << vert;
    EXPECT_EQ(attr(f, "wp:extent", "cy"), std::to_string(static_cast<long>(std::nearbyint(214.4 * 12700)))) << vert;
  }
}

TEST(TextFrames, LeadingAndSpaceBeforeOfABlock) {
  struct Case {
    const char* what;
    double third_top;
    std::vector<std::string> before;
    double height;
  };
  const std::vector<Case> cases{
      {"even steps", 124, {"0", "0", "0"}, 41},
      {"a wider step before the third line", 140, {"0", "0", "320"}, 57},
  };
  for (const auto& c : cases) {
    std::vector<LinePtr> lines;
    for (double top : {100.0, 112.0, c.third_top}) {
      lines.push_back(line({span("ab", {100, top, 130, top + 10}, 10)}, {100, top, 130, top + 10}));
    }
    const auto frames = frames_of(lines);
    ASSERT_EQ(frames.size(), 1u) << c.what;
    const std::string& f = frames[0];
    const std::vector<std::string> before = spaces_before(f);
    std::size_t at = 0;
    for (const std::string& b : before) {
      at = f.find("<w:spacing w:before=\"", at);
      const auto start = at + 21;
      EXPECT_EQ(f.find(R"(w:after="0" w:line="240" w:lineRule="exact"/>)", at), start + b.size() + 2) << c.what;
      ++at;
    }
    EXPECT_EQ(before, c.before) << c.what;
    EXPECT_EQ(attr(f, "wp:extent", "cy"), std::to_string(static_cast<long>(c.height * 12700))) << c.what;
  }
}

// Lines of exact height stack baseline on baseline. Where a line's fonts
// reach higher than its neighbours' (a heading over body text, a bullet in a
// symbol font) the tops of their boxes step by a different amount, and the
// space before taken from the tops moved every later line by the difference.
TEST(TextFrames, LinesStepFromBaselineToBaseline) {
  struct Case {
    const char* what;
    bool baselines;
    std::vector<std::string> before;
  };
  const std::vector<Case> cases{
      // Baselines 12 and 20 apart: 12 pt lines, 8 pt more before the third,
      // whatever the boxes' tops say (their steps are 13 and 19).
      {"lines with baselines", true, {"0", "0", "160"}},
      // Where extraction saw no origins, the tops are all there is.
      {"lines without", false, {"0", "0", "120"}},
  };
  for (const auto& c : cases) {
    std::vector<LinePtr> lines;
    const double tops[] = {99, 112, 131}, baselines[] = {108, 120, 140};
    for (int i = 0; i < 3; ++i) {
      lines.push_back(line({span("ab", {100, tops[i], 130, tops[i] + 11}, 10)}, {100, tops[i], 130, tops[i] + 11}));
      if (c.baselines) lines.back()->baseline = baselines[i];
    }
    const auto frames = frames_of(lines);
    ASSERT_EQ(frames.size(), 1u) << c.what;
    EXPECT_EQ(spaces_before(frames[0]), c.before) << c.what;
  }
}

// A heading in a block is as high as its own text; the lines under it keep
// the body's step. Given the heading's height, every body line stood lower
// than the one before it by the difference, 2.7 pt a line on a manual's page.
TEST(TextFrames, AHeadingInABlockSetsOnlyItsOwnHeight) {
  std::vector<LinePtr> lines;
  lines.push_back(line({span("Introduction", {100, 84, 200, 100}, 14)}, {100, 84, 200, 100}));
  lines.back()->baseline = 96;
  for (double baseline : {114.0, 127.3, 140.6}) {
    lines.push_back(line({span("body text", {100, baseline - 10, 200, baseline + 3}, 12)},
                         {100, baseline - 10, 200, baseline + 3}));
    lines.back()->baseline = baseline;
  }
  const auto frames = frames_of(lines);
  ASSERT_EQ(frames.size(), 1u);
  const std::string& f = frames[0];
  std::vector<std::string> spacing;
  const std::regex re(R"re(<w:spacing w:before="(\d+)" w:after="0" w:line="(\d+)" w:lineRule="exact"/>)re");
  for (auto it = std::sregex_iterator(f.begin(), f.end(), re); it != std::sregex_iterator(); ++it) {
    spacing.push_back((*it)[1].str() + "/" + (*it)[2].str());
  }
  // 13.3 pt lines under a 14 pt one: 18 pt from the heading's baseline to
  // the first line's is 2.8 of the heading, 10.64 of the line and 4.56 before.
  EXPECT_EQ(spacing, (std::vector<std::string>{"0/280", "91/266", "0/266", "0/266"}));
}

TEST(TextFrames, RunMarkup) {
  struct Case {
    const char* what;
    double size;
    double tracking;
    std::uint32_t colour;
    const char* expected;  // what must appear in the run properties
  };
  const std::vector<Case> cases{
      {"half-points, half to even down", 10.25, 0, 0, R"(<w:sz w:val="20"/><w:szCs w:val="20"/>)"},
      {"half-points, half to even up", 10.75, 0, 0, R"(<w:sz w:val="22"/>)"},
      {"tracking 30 at 12 pt", 12, 30, 0, R"(<w:spacing w:val="7"/>)"},
      {"tracking -120 at 10 pt", 10, -120, 0, R"(<w:spacing w:val="-24"/>)"},
      {"colour", 12, 0, 0x1A2B3C, R"(<w:color w:val="1A2B3C"/>)"},
      {"black", 12, 0, 0, R"(<w:color w:val="000000"/>)"},
      // A text matrix near a double's range makes sizes no font has.
      {"past Word's largest size", 5000, 0, 0, R"(<w:sz w:val="3276"/>)"},
      {"an infinite size", std::numeric_limits<double>::infinity(), 0, 0, R"(<w:sz w:val="3276"/>)"},
      {"no size at all", std::numeric_limits<double>::quiet_NaN(), 0, 0, R"(<w:sz w:val="2"/>)"},
  };
  for (const auto& c : cases) {
    const std::string xml = detail::run_xml(span("x", {}, c.size, c.colour), FontTriple{"Arial", false, false},
                                            c.size, c.tracking);
    EXPECT_NE(xml.find(c.expected), std::string::npos) << c.what << ": " << xml;
    if (c.tracking == 0) {
      EXPECT_EQ(xml.find("<w:spacing"), std::string::npos) << c.what;
    }
  }
  const std::string bold = detail::run_xml(span("<&>", {}), FontTriple{"A & B", true, true}, 12, 0);
  EXPECT_NE(bold.find(R"(<w:rFonts w:ascii="A &amp; B" w:hAnsi="A &amp; B" w:eastAsia="A &amp; B" w:cs="A &amp; B"/>)"),
            std::string::npos);
  EXPECT_NE(bold.find("<w:b/><w:bCs/><w:i/><w:iCs/>"), std::string::npos);
  EXPECT_NE(bold.find(R"(<w:t xml:space="preserve">&lt;&amp;&gt;</w:t>)"), std::string::npos);
  // Narrowed glyphs: the character scale stands between spacing and kerning,
  // where Word's schema puts it.
  const std::string narrow = detail::run_xml(span("x", {}), "x", FontTriple{"Arial", false, false}, 12, 7, 88);
  EXPECT_NE(narrow.find(R"(<w:spacing w:val="7"/><w:w w:val="88"/><w:kern w:val="2"/>)"), std::string::npos) << narrow;
  EXPECT_EQ(bold.find("<w:w "), std::string::npos) << "full width is not written";
  // Raised and lowered text: its rise in half-points after kerning, scaled
  // with the run's size where the line is set smaller than on the page.
  const struct {
    double rise, size;
    const char* expected;
  } rises[] = {{4, 12, R"(<w:kern w:val="2"/><w:position w:val="8"/><w:sz )"},
               {-2.2, 12, R"(<w:position w:val="-4"/>)"},
               {4, 6, R"(<w:position w:val="4"/>)"}};
  for (const auto& r : rises) {
    Span raised = span("3", {}, 12);
    raised.rise = r.rise;
    const std::string xml = detail::run_xml(raised, FontTriple{"Arial", false, false}, r.size, 0);
    EXPECT_NE(xml.find(r.expected), std::string::npos) << xml;
  }
  EXPECT_EQ(bold.find("<w:position"), std::string::npos) << "text on the baseline";
}

TEST(TextFrames, DirectionOfRunsAndParagraphs) {
  // Latin inside a right-to-left paragraph, Arabic inside a left-to-right one.
  const auto rtl_line =
      line({span("\u0645\u0646 ", {60, 0, 100, 12}), span("PDF", {30, 0, 58, 12})}, {30, 0, 100, 12});
  const std::string p = detail::paragraph_xml(*rtl_line, nullptr, 1.0, "l", std::nullopt, 0);
  EXPECT_NE(p.find("<w:bidi/>"), std::string::npos);
  EXPECT_NE(p.find(R"(<w:jc w:val="right"/>)"), std::string::npos);  // flush left in a right-to-left paragraph
  EXPECT_EQ(p.find("<w:rtl/>"), p.rfind("<w:rtl/>"));                  // only the Arabic run
  const auto ltr_line =
      line({span("see ", {0, 0, 30, 12}), span("\u0645\u0646", {30, 0, 50, 12})}, {0, 0, 50, 12});
  const std::string q = detail::paragraph_xml(*ltr_line, nullptr, 1.0, "r", std::nullopt, 0);
  EXPECT_EQ(q.find("<w:bidi/>"), std::string::npos);
  EXPECT_NE(q.find(R"(<w:jc w:val="right"/>)"), std::string::npos);
  EXPECT_NE(q.find("<w:rtl/>"), std::string::npos);
}

// A justified right-to-left line keeps its words where the PDF has them by
// its spaces alone, each a run of its own as wide as its gap; its letters are
// not spaced, which would part joined letters.
TEST(TextFrames, AJustifiedRightToLeftLineWidensItsSpaces) {
  const std::string word = "\u0645\u0631\u062D\u0628\u0627";
  Span s = span(word + " " + word + " " + word, {100, 0, 300, 12});
  s.font = "DejaVuSans";
  s.space_widths = {12, 20};
  const auto rtl_line = line({s}, {100, 0, 300, 12});
  const std::vector<std::vector<double>> changes = line_fit(*rtl_line, nullptr).spaces;
  ASSERT_EQ(changes.size(), 1u) << "the DejaVu faces are installed by the setup script";
  ASSERT_EQ(changes[0].size(), 2u);
  EXPECT_NEAR(changes[0][1] - changes[0][0], 8, 1e-6) << "each space as wide as its own gap";

  const double scale = 0.5;
  const std::string p = detail::paragraph_xml(*rtl_line, nullptr, scale, "r", std::nullopt, 0);
  std::string text;
  const std::regex run(R"(<w:r>(.*?)</w:r>)");
  std::size_t spaces = 0;
  for (std::sregex_iterator it(p.begin(), p.end(), run), end; it != end; ++it) {
    const std::string r = (*it)[1].str();
    const std::string t = text_between(r, R"(<w:t xml:space="preserve">)", "</w:t>");
    text += t;
    if (t == " ") {
      ASSERT_LT(spaces, 2u);
      const long twips = std::lround(changes[0][spaces++] * scale * 20);
      EXPECT_NE(r.find(R"(<w:spacing w:val=")" + std::to_string(twips) + R"("/>)"), std::string::npos) << r;
    } else {
      EXPECT_EQ(r.find("<w:spacing"), std::string::npos) << r;
    }
    EXPECT_NE(r.find("<w:rtl/>"), std::string::npos) << "every piece keeps the span's properties: " << r;
  }
  EXPECT_EQ(text, s.text);
  EXPECT_EQ(spaces, 2u);

  // A line whose gaps were not measured keeps each span one run.
  Span unmeasured = s;
  unmeasured.space_widths.clear();
  const auto plain = line({unmeasured}, {100, 0, 300, 12});
  const std::string q = detail::paragraph_xml(*plain, nullptr, scale, "r", std::nullopt, 0);
  EXPECT_EQ(q.find(R"(<w:t xml:space="preserve"> </w:t>)"), std::string::npos) << q;
}

TEST(TextFrames, BlankLinesGetNoBoxAndPagesScaleDown) {
  EXPECT_TRUE(frames_of({line({span("   ", {0, 0, 10, 12})}, {0, 0, 10, 12})}).empty());

  const auto full = frames_of({line({span("ab", {100, 200, 130, 214})}, {100, 200, 130, 214})}, 1.0);
  const auto half = frames_of({line({span("ab", {100, 200, 130, 214})}, {100, 200, 130, 214})}, 0.5);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(std::stol(attr(half[0], "wp:extent", "cx")), std::stol(attr(full[0], "wp:extent", "cx")) / 2);
  EXPECT_NE(half[0].find(R"(<w:sz w:val="12"/>)"), std::string::npos);

  // A run scaled below one point is written at one point.
  const std::string tiny = detail::run_xml(span("x", {}, 1.5), FontTriple{"Arial"}, 0.3, 0);
  EXPECT_NE(tiny.find(R"(<w:sz w:val="2"/>)"), std::string::npos);
}

TEST(TextFrames, BoxesAreWrittenInReadingOrder) {
  const std::string alef = "\u0623\u0644\u0641", ba = "\u0628\u0627\u0621", jim = "\u062C\u064A\u0645";
  const Direction up{0.0, -1.0};
  const Direction tilted{0.978, -0.208};  // 12 degrees
  struct L {
    std::string text;
    Box box;
    Direction direction{};
  };
  struct Case {
    const char* name;
    std::vector<L> lines;
    std::vector<std::string> texts;
  } cases[] = {
      {"cells of a right-to-left row", {{alef, {100, 200, 130, 214}}, {ba, {400, 200, 430, 214}}}, {ba, alef}},
      {"cells of a left-to-right row", {{"right", {400, 200, 430, 214}}, {"left", {100, 200, 130, 214}}},
       {"left", "right"}},
      {"title turned in the margin comes first",
       {{alef, {100, 200, 500, 214}}, {"title", {40, 300, 52, 450}, up}},
       {"title", alef}},
      {"line turned within the text comes last",
       {{"side", {200, 300, 212, 450}, up}, {alef, {100, 200, 500, 214}}},
       {alef, "side"}},
      {"tilted badge reads where it stands",
       {{jim, {300, 130, 360, 150}, tilted}, {alef, {100, 100, 500, 114}}, {ba, {100, 300, 500, 314}}},
       {alef, jim, ba}},
  };
  for (const Case& c : cases) {
    std::vector<LinePtr> lines;
    for (const L& l : c.lines) lines.push_back(line({span(l.text, l.box)}, l.box, l.direction));
    std::vector<std::string> texts;
    for (const std::string& f : frames_of(lines)) texts.push_back(text_between(f, "<w:t xml:space=\"preserve\">", "<"));
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

}  // namespace
}  // namespace qd::engine
