// Ruling lines, the grouping of lines into text boxes, their alignment, and
// the widths and letter spacing measured in installed fonts.
#include "engine/block_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/office_fonts.h"
#include "fonts/faces.h"
#include "fonts/installed_files.h"
#include "fonts/open_face.h"
#include "pdfbackend/font.h"
#include "text/text.h"
#include "support/mini_pdf.h"

namespace qd::engine {
namespace {

const std::string ARABIC = "\u0645\u0631\u062D\u0628\u0627";  // "marhaba"

LinePtr make_line(Box box, double size = 10, std::string text = "text", Direction direction = {}) {
  auto line = std::make_shared<Line>();
  Span span;
  span.text = std::move(text);
  span.bbox = box;
  span.size = size;
  line->spans.push_back(std::move(span));
  line->bbox = box;
  line->direction = direction;
  return line;
}

// ---------------------------------------------------------------- rules

TEST(HorizontalRules, ThinWideDrawingsGiveTheirMiddles) {
  // The test page is 792 pt high, so a PDF y of 591 is 201 from the top.
  struct Case {
    const char* name;
    const char* content;
    double min_width;
    std::vector<double> rules;  // their y
  } cases[] = {
      {"100 x 1 filled", "72 591 100 1 re f", RULE_MIN_WIDTH, {200.5}},
      {"too narrow", "72 591 30 1 re f", RULE_MIN_WIDTH, {}},
      {"narrower minimum", "72 591 30 1 re f", 20, {200.5}},
      {"vertical rule", "72 492 1 100 re f", RULE_MIN_WIDTH, {}},
      {"just wide and thin enough", "10 500 40 2.5 re f", RULE_MIN_WIDTH, {290.75}},
      {"higher: a band, its edges", "10 500 40 20 re f", RULE_MIN_WIDTH, {272, 292}},
      {"coloured band", "0.12 0.23 0.43 rg 10 500 40 20 re f", RULE_MIN_WIDTH, {272, 292}},
      {"white band", "1 g 10 500 40 20 re f", RULE_MIN_WIDTH, {}},
      {"outlined box", "10 500 40 20 re S", RULE_MIN_WIDTH, {}},
      {"narrow band", "10 500 30 20 re f", RULE_MIN_WIDTH, {}},
      {"stroked line", "72 300 m 300 300 l S", RULE_MIN_WIDTH, {492}},
      {"sorted, a drawing twice one rule", "72 100 100 1 re f 72 591 100 1 re f 72 591 100 1 re f", RULE_MIN_WIDTH,
       {200.5, 691.5}},
      // A table's rule drawn cell by cell.
      {"pieces end to end", "72 591 30 1 re f 102 591 25 1 re f", RULE_MIN_WIDTH, {200.5}},
      {"pieces apart", "72 591 30 1 re f 110 591 25 1 re f", RULE_MIN_WIDTH, {}},
      {"pieces on other heights", "72 591 30 1 re f 102 589 25 1 re f", RULE_MIN_WIDTH, {}},
      {"no drawings", "BT /F1 12 Tf 72 700 Td (x) Tj ET", RULE_MIN_WIDTH, {}},
  };
  for (const Case& c : cases) {
    auto doc = qd::test::open_pdf_bytes(qd::test::make_page_pdf(c.content));
    auto page = doc->page(0);
    const std::vector<Rule> got = horizontal_rules(*page, c.min_width);
    ASSERT_EQ(got.size(), c.rules.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].y, c.rules[i], 1e-6) << c.name;
  }
}

TEST(HorizontalRules, ABandsEdgesPartOnlyWhatTheySpan) {
  auto doc = qd::test::open_pdf_bytes(qd::test::make_page_pdf("72 591 100 1 re f 0.9 0.8 0.2 rg 50 500 200 20 re f"));
  auto page = doc->page(0);
  const std::vector<Rule> expected = {{200.5, 72, 172, false}, {272, 50, 250, true}, {292, 50, 250, true}};
  std::vector<Rule> got = horizontal_rules(*page);
  for (Rule& r : got) {
    for (double* v : {&r.y, &r.x0, &r.x1}) *v = std::round(*v * 10) / 10;
  }
  EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------- grouping

struct L {
  Box box;
  double size = 10;
  std::string text = "text";
  Direction direction{};
};

// The blocks as indices into the input.
// Rules across the whole page, at these heights.
std::vector<Rule> across(std::vector<double> ys) {
  std::vector<Rule> out;
  for (const double y : ys) out.push_back({y, 0, 1000, false});
  return out;
}

std::vector<std::vector<int>> grouped(const std::vector<L>& wanted, const std::optional<std::vector<Rule>>& rules) {
  std::vector<LinePtr> lines;
  std::map<const Line*, int> index;
  for (const L& l : wanted) {
    lines.push_back(make_line(l.box, l.size, l.text, l.direction));
    index[lines.back().get()] = static_cast<int>(lines.size()) - 1;
  }
  std::vector<std::vector<int>> out;
  for (const Block& block : group_text_blocks(lines, rules)) {
    out.emplace_back();
    for (const LinePtr& line : block) out.back().push_back(index.at(line.get()));
  }
  return out;
}

using Blocks = std::vector<std::vector<int>>;

TEST(GroupTextBlocks, EachTestKeepsLinesApartOrTogether) {
  const Direction up{0.0, -1.0};
  struct Case {
    const char* name;
    std::vector<L> lines;
    std::optional<std::vector<Rule>> rules;
    Blocks blocks;
  } cases[] = {
      {"empty", {}, std::nullopt, {}},
      {"14 pt apart", {{{72, 100, 300, 112}}, {{72, 114, 300, 126}}}, std::nullopt, {{0, 1}}},
      {"gap of 19 pt", {{{72, 100, 300, 112}}, {{72, 131, 300, 143}}}, std::nullopt, {{0, 1}}},
      {"gap of 21 pt", {{{72, 100, 300, 112}}, {{72, 133, 300, 145}}}, std::nullopt, {{0}, {1}}},
      {"heading over text", {{{72, 100, 300, 124}, 24}, {{72, 128, 300, 140}, 12}}, std::nullopt, {{0}, {1}}},
      {"11 pt over 10 pt", {{{72, 100, 300, 113}, 11}, {{72, 116, 300, 128}, 10}}, std::nullopt, {{0, 1}}},
      {"one row, 80 % overlap", {{{72, 100, 300, 110}}, {{72, 102, 300, 112}}}, std::nullopt, {{0}, {1}}},
      {"40 % overlap is still stacked", {{{72, 100, 300, 110}}, {{72, 106, 300, 116}}}, std::nullopt, {{0, 1}}},
      {"short line under a long one", {{{72, 100, 300, 112}}, {{72, 114, 100, 126}}}, std::nullopt, {{0, 1}}},
      {"next column", {{{72, 100, 300, 112}}, {{320, 114, 500, 126}}}, std::nullopt, {{0}, {1}}},
      {"indented past the drift", {{{72, 100, 300, 112}}, {{88, 114, 300, 126}}}, std::nullopt, {{0}, {1}}},
      // A list item's next line stands under its text, in from its bullet;
      // the next item starts a block of its own.
      {"an item's next line under its text",
       {{{72, 100, 300, 112}, 10, "\u2022 Keep the pipe short"},
        {{97, 114, 300, 126}, 10, "and straight"},
        {{72, 128, 300, 140}, 10, "\u2022 Fit a valve"}},
       std::nullopt, {{0, 1}, {2}}},
      {"set in past an item's text", {{{72, 100, 300, 112}, 10, "3. Keep"}, {{120, 114, 300, 126}}}, std::nullopt,
       {{0}, {1}}},
      {"rule in the gap", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}}, across({100.2}), {{0}, {1}}},
      {"rule at the margin above", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}}, across({99.5}),
       {{0}, {1}}},
      {"rule above the margin", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}}, across({99.4}),
       {{0, 1}}},
      {"rule at the margin below", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}}, across({104.5}),
       {{0}, {1}}},
      {"rule under the other column", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}},
       std::vector<Rule>{{102, 320, 500, false}}, {{0, 1}}},
      // A table's header row on a shaded band, and a word's highlight.
      {"band's edge across the lines", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}},
       std::vector<Rule>{{102, 60, 310, true}}, {{0}, {1}}},
      {"band's edge under part of the lines", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}},
       std::vector<Rule>{{102, 150, 220, true}}, {{0, 1}}},
      {"unsorted rules", {{{72, 88, 300, 100}}, {{72, 104, 300, 116}}}, across({500, 102, 10}),
       {{0}, {1}}},
      {"right-to-left over left-to-right", {{{72, 100, 300, 112}, 10, ARABIC}, {{72, 114, 300, 126}}},
       std::nullopt, {{0}, {1}}},
      {"right-to-left lines share the right edge",
       {{{72, 100, 300, 112}, 10, ARABIC}, {{150, 114, 300, 126}, 10, ARABIC}}, std::nullopt, {{0, 1}}},
      {"left-to-right lines share only the right edge", {{{72, 100, 300, 112}}, {{150, 114, 300, 126}}},
       std::nullopt, {{0}, {1}}},
      // Lines 0 and 1 sit on one row; line 2 continues either.
      {"the earlier block wins", {{{72, 100, 300, 112}}, {{80, 103, 300, 115}}, {{72, 118, 300, 130}}},
       std::nullopt, {{0, 2}, {1}}},
      {"walked top to bottom", {{{72, 114, 300, 126}}, {{72, 100, 300, 112}}}, std::nullopt, {{1, 0}}},
      // Both tops round to 100.0, so the left one comes first.
      {"tops compared in tenths", {{{72, 100.04, 200, 112}}, {{300, 99.96, 400, 112}}}, std::nullopt,
       {{0}, {1}}},
      // A table of contents: entries at the margin, sub-entries indented
      // under each. The second entry's sub-entries do not join the first's
      // over it, which would read them before it.
      {"sub-entries either side of an entry",
       {{{72, 100, 300, 112}}, {{90, 114, 300, 126}}, {{90, 128, 300, 140}}, {{72, 142, 300, 154}},
        {{90, 156, 300, 168}}},
       std::nullopt, {{0}, {1, 2}, {3}, {4}}},
      {"a line of the next column beside the gap",
       {{{72, 100, 200, 112}}, {{250, 112.5, 400, 113.5}}, {{72, 114, 200, 126}}}, std::nullopt, {{0, 2}, {1}}},
      {"rotated lines last, in input order",
       {{{500, 100, 512, 300}, 10, "a", up}, {{72, 100, 300, 112}}, {{520, 50, 532, 300}, 10, "b", up}},
       std::nullopt, {{1}, {0}, {2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(grouped(c.lines, c.rules), c.blocks) << c.name;
}

// ---------------------------------------------------------------- alignment

TEST(BlockAlignment, TheSteadiestEdgeWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> edges;  // left, right of each line
    bool rtl;
    const char* align;
  } cases[] = {
      {"single line", {{72, 300}}, false, "ctr"},
      {"single right-to-left line", {{72, 300}}, true, "r"},
      {"justified", {{72, 300}, {72.4, 300.5}, {73, 301}}, false, "l"},
      {"justified right-to-left", {{72, 300}, {72.4, 300.5}, {73, 301}}, true, "r"},
      {"justified at the limit", {{72, 300}, {73.5, 301.5}}, true, "r"},
      // Every spread 1.6: not justified, and the tie goes to the left edge.
      {"just past justified", {{72, 300}, {73.6, 301.6}}, true, "l"},
      {"ragged right", {{72, 300}, {72, 250}, {72, 180}}, false, "l"},
      {"flush right", {{100, 300}, {150, 300}, {200, 300}}, false, "r"},
      {"centred", {{100, 300}, {120, 280.6}, {140, 259.6}}, false, "ctr"},
      {"three-way tie", {{72, 300}, {82, 310}}, false, "l"},
      {"right ties centre", {{102, 300}, {72, 310}}, false, "r"},
  };
  for (const Case& c : cases) {
    Block block;
    double y = 100;
    for (const auto& [left, right] : c.edges) {
      block.push_back(make_line({left, y, right, y + 12}));
      y += 14;
    }
    EXPECT_EQ(block_alignment(block, c.rtl), c.align) << c.name;
  }
}

// ---------------------------------------------------------------- widths

const std::string* font_file(const std::string& key) {
  const auto& paths = qd::fonts::detail::installed_paths();
  const auto it = paths.find(key);
  return it == paths.end() ? nullptr : &it->second;
}

TEST(TextAdvance, FamilyWithoutAFileIsEstimated) {
  EXPECT_EQ(detail::measuring_file("Quirelle No Such Family"), std::nullopt);
  // Characters, not bytes: "é" is two bytes.
  EXPECT_DOUBLE_EQ(text_advance("Caf\u00e9", "Quirelle No Such Family", 12), 4 * 12 * 0.52);
  EXPECT_DOUBLE_EQ(text_advance("Caf\u00e9", "Quirelle No Such Family", 12, true), 4 * 12 * 0.55);
  EXPECT_DOUBLE_EQ(text_advance("", "Quirelle No Such Family", 12), 0.0);
}

TEST(TextAdvance, MeasuredInTheFamilysFile) {
  const std::string* regular = font_file("dejavusans");
  ASSERT_NE(regular, nullptr) << "DejaVu Sans is installed by the setup script";
  const qd::pdf::Font font(*regular);
  const std::string text = "Quarterly report";
  EXPECT_NEAR(text_advance(text, "DejaVu Sans", 11), font.text_length(text, 11), 1e-3);
  // A weight word the index has no file for falls back to the family's file.
  EXPECT_NEAR(text_advance(text, "DejaVu Sans Medium", 11), font.text_length(text, 11), 1e-3);
  EXPECT_EQ(detail::measuring_file("DejaVu Sans"), (qd::fonts::FaceFile{*regular, 0}));
}

TEST(TextAdvance, FamilyWithoutAFileIsMeasuredInAMetricCompatibleFace) {
  // Widths of "Hello" in the published metrics of the families, thousandths of an em.
  struct Case {
    const char* family;
    double em;
  } cases[] = {{"Helvetica", 2278}, {"Arial", 2278}, {"Times New Roman", 2222}, {"Courier New", 3000}};
  for (const Case& c : cases) {
    EXPECT_NEAR(text_advance("Hello", c.family, 12), c.em / 1000 * 12, 0.05) << c.family;
  }
  // Fontconfig falls back to some sans face for Calibri; its width is no better than a guess.
  if (!font_file("calibri")) {
    const auto calibri = detail::measuring_file("Calibri");
    EXPECT_TRUE(!calibri || calibri->path.find("Carlito") != std::string::npos);
  }
}

TEST(TextAdvance, BoldUsesTheBoldFileElseWidensTheRegularOne) {
  const std::string text = "Annual Results";
  struct Case {
    const char* family;
    const char* key;
  } cases[] = {
      {"DejaVu Sans", "dejavusans"},
      {"DejaVu Serif", "dejavuserif"},
      {"DejaVu Sans Mono", "dejavusansmono"},
      {"DejaVu Math TeX Gyre", "dejavumathtexgyre"},  // no bold cut at all
  };
  for (const Case& c : cases) {
    const std::string* regular = font_file(c.key);
    ASSERT_NE(regular, nullptr) << c.family << " is installed by the setup script";
    const std::string* bold = font_file(std::string(c.key) + "bold");
    const qd::pdf::Font plain(*regular);
    const double got = text_advance(text, c.family, 14, true);
    if (bold && *bold != *regular) {
      // Measured in the bold file as it is.
      EXPECT_NEAR(got, qd::pdf::Font(*bold).text_length(text, 14), 1e-3) << c.family;
    } else {
      // The family's own file, widened: the index may give the bold file for
      // the plain name too, and then there is no separate bold file.
      EXPECT_NEAR(got, plain.text_length(text, 14) * 1.06, 1e-3) << c.family;
    }
    EXPECT_NEAR(text_advance(text, c.family, 14), plain.text_length(text, 14), 1e-3) << c.family;
  }
}

// ---------------------------------------------------------------- tracking

TEST(TrackingFromWidths, DeadBandClampsAndTooLittleToGoBy) {
  struct Case {
    const char* name;
    double box, natural;
    std::size_t chars;
    double size, tracking;
  } cases[] = {
      {"exact fit", 100, 100, 10, 10, 0},
      {"widened", 102, 100, 10, 10, 20},
      {"-200 clamped", 80, 100, 10, 10, -120},
      {"90 clamped", 109, 100, 10, 10, 60},
      {"4.9 in the dead band", 100.49, 100, 10, 10, 0},
      {"-4.9 in the dead band", 99.51, 100, 10, 10, 0},
      {"5 is outside it", 100.5, 100, 10, 10, 5},
      {"two characters", 150, 100, 2, 10, 0},
      {"three characters", 100.6, 100, 3, 10, 20},
      {"nothing measured", 100, 0, 10, 10, 0},
      {"no size", 102, 100, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(detail::tracking_from_widths(c.box, c.natural, c.chars, c.size), c.tracking, 1e-9) << c.name;
  }
}

// One span of a line set in an installed face, named by PostScript name.
struct TrackedSpan {
  std::string font;
  std::string text;
  double size;
};

// The width of the spans measured independently of the code under test, with
// the characters counted and the largest size; -1 when a face is missing.
double natural_width(const std::vector<TrackedSpan>& spans, std::size_t* chars, double* largest) {
  double width = 0;
  for (const auto& s : spans) {
    Span span;
    span.font = s.font;
    span.size = s.size;
    span.text = s.text;
    const qd::fonts::Face* face = face_for(span, nullptr);
    if (!face || !face->path()) return -1;
    std::string measured = s.text;
    if (&s == &spans.back()) measured.erase(measured.find_last_not_of(' ') + 1);
    // Kerned, as a word processor sets the line and as it is measured.
    const std::optional<double> kerned = qd::fonts::shaped_text_width(*face->path(), 0, measured, s.size);
    if (!kerned) return -1;
    width += *kerned;
    *chars += qd::text::utf8_to_u32(measured).size();
    *largest = std::max(*largest, s.size);
  }
  return width;
}

Line tracked_line(const std::vector<TrackedSpan>& spans, double box_width, Direction direction = {}) {
  Line line;
  for (const auto& s : spans) {
    Span span;
    span.font = s.font;
    span.size = s.size;
    span.text = s.text;
    line.spans.push_back(span);
  }
  line.bbox = {72, 100, 72 + box_width, 112};
  line.direction = direction;
  return line;
}

TEST(LineTracking, MatchesTheLineToItsBox) {
  ASSERT_FALSE(qd::fonts::table().faces.empty()) << "fontconfig lists the installed fonts";
  struct Case {
    const char* name;
    std::vector<TrackedSpan> spans;
    double wanted;  // thousandths of an em asked for by the box
    double tracking;
  } cases[] = {
      {"one span", {{"DejaVuSans", "Hello world", 10}}, 20, 20},
      {"trailing space ignored", {{"DejaVuSans", "Hello world ", 10}}, 20, 20},
      {"spans of two faces and sizes", {{"DejaVuSans", "Total: ", 10}, {"DejaVuSans-Bold", "1,234", 12}}, -30, -30},
      {"exact fit", {{"DejaVuSans", "Hello world", 10}}, 0, 0},
      {"clamped", {{"DejaVuSans", "Hello world", 10}}, 200, 60},
      {"two characters", {{"DejaVuSans", "Hi", 10}}, 40, 0},
      {"two characters and a space", {{"DejaVuSans", "Hi ", 10}}, 40, 0},
  };
  for (const Case& c : cases) {
    std::size_t chars = 0;
    double largest = 0;
    const double natural = natural_width(c.spans, &chars, &largest);
    ASSERT_GT(natural, 0) << c.name << ": the DejaVu faces are installed by the setup script";
    const double box = natural + c.wanted / 1000.0 * largest * static_cast<double>(chars);
    EXPECT_NEAR(line_tracking(tracked_line(c.spans, box), nullptr), c.tracking, 0.05) << c.name;
  }
}

// A box as wide as the line's kerned width needs no spacing, and one wider by
// 20 thousandths of an em per character needs exactly that, also when a
// character is missing from the span's face and comes from the fallback.
TEST(LineTracking, AgreesWithTheMeasuredWidth) {
  for (const char* text : {"Winter sale", "Winter \u2603 sale"}) {
    Line line = tracked_line({{"LiberationSerif", text, 10}}, 0);
    const qd::fonts::Face* face = face_for(line.spans.front(), nullptr);
    ASSERT_TRUE(face && face->path()) << "Liberation Serif is installed by the setup script";
    const double natural = qd::fonts::shaped_text_width(*face->path(), 0, text, 10).value_or(0);
    ASSERT_GT(natural, 0) << text;
    const double chars = static_cast<double>(qd::text::utf8_to_u32(text).size());
    line.bbox[2] = line.bbox[0] + natural;
    EXPECT_EQ(line_tracking(line, nullptr), 0.0) << text;
    line.bbox[2] = line.bbox[0] + natural + 0.020 * 10 * chars;
    EXPECT_NEAR(line_tracking(line, nullptr), 20.0, 0.01) << text;
  }
}

// Word sets sizes in half-points: a line of 10.83 pt is written at 11 pt and
// measured so, and narrowed to the PDF's width; on a page written at a
// fraction of its size, the half-point is the scaled page's.
TEST(LineTracking, MeasuredAtTheSizeWordIsGiven) {
  struct Case {
    double size, scale, written;
  } cases[] = {{10.83, 1, 11}, {10.7, 1, 10.5}, {12, 0.37, 4.5 / 0.37}, {0.2, 1, 1}, {5000, 1, 1638}};
  for (const Case& c : cases) EXPECT_NEAR(written_size(c.size, c.scale), c.written, 1e-9) << c.size << " " << c.scale;

  const char* text = "Winter sale";
  Line line = tracked_line({{"LiberationSerif", text, 10.83}}, 0);
  const qd::fonts::Face* face = face_for(line.spans.front(), nullptr);
  ASSERT_TRUE(face && face->path()) << "Liberation Serif is installed by the setup script";
  const double natural = qd::fonts::shaped_text_width(*face->path(), 0, text, 10.83).value_or(0);
  ASSERT_GT(natural, 0);
  line.bbox[2] = line.bbox[0] + natural;
  // 11 ÷ 10.83 wider: its eleven characters give up the difference.
  const double wanted = (natural - natural * 11 / 10.83) / 11.0 / 10.83 * 1000;
  EXPECT_NEAR(line_tracking(line, nullptr), wanted, 0.5);
  EXPECT_NEAR(line_fit(line, nullptr).tracking, wanted, 0.5);
}

TEST(LineTracking, NoneForRightToLeftRotatedOrEmptyLines) {
  const double box = 500;  // far wider than any of these texts
  EXPECT_EQ(line_tracking(tracked_line({{"DejaVuSans", ARABIC + " abc", 10}}, box), nullptr), 0.0);
  EXPECT_EQ(line_tracking(tracked_line({{"DejaVuSans", "Hello world", 10}}, box, {0.0, -1.0}), nullptr), 0.0);
  EXPECT_EQ(line_tracking(tracked_line({}, box), nullptr), 0.0);
  EXPECT_EQ(line_tracking(tracked_line({{"DejaVuSans", "", 10}}, box), nullptr), 0.0);
  // The same text upright and left to right is tracked, so the zeros above are no accident.
  EXPECT_EQ(line_tracking(tracked_line({{"DejaVuSans", "Hello world", 10}}, box), nullptr), TRACK_MAX);
}

// Each space of a measured gap is widened to its gap, less its share of
// what the words measure wider than on the page; a space is never narrowed,
// since LibreOffice keeps a space's width whatever spacing narrows it. A line
// whose spaces already fit, or whose widths do not belong to its spaces one
// for one, is left alone. Right to left, nothing is letter-spaced.
TEST(SpaceChanges, EachSpaceFillsItsGapAndTheLineItsWidth) {
  Span space;
  space.font = "DejaVuSans";
  space.size = 10;
  space.text = " ";
  const double own = span_advance(space, nullptr, 10);
  ASSERT_GT(own, 0) << "the DejaVu faces are installed by the setup script";
  const std::optional<qd::fonts::FaceFile> file = detail::measuring_file("DejaVu Sans");
  ASSERT_TRUE(file.has_value());
  const std::string text = ARABIC + " " + ARABIC + " " + ARABIC;
  const double natural = qd::fonts::shaped_text_width(file->path, file->index, text, 10).value();
  struct Case {
    const char* name;
    std::vector<double> widths;
    double words;  // how much wider the words stand on the page than measured
    std::vector<double> change;
  };
  const std::vector<Case> cases{
      {"justified", {own + 3, own + 5}, 0, {3, 5}},
      {"words narrower on the page", {own + 3, own + 5}, -2, {2, 4}},
      {"one space in the dead band", {own + 0.02, own + 2}, 0, {0, 2}},
      {"every space in the dead band", {own + 0.02, own - 0.02}, 0, {}},
      {"narrower gaps keep the face's space", {own - 1, 0}, 0, {}},
      {"a narrower gap's loss taken from a wider one", {own - 1, own + 3}, 0, {0, 2.5}},
      {"the words' share held to half an em", {own, own}, 40, {5, 5}},
      {"more widths than spaces", {own + 3, own + 3, own}, 0, {}},
      {"none measured", {}, 0, {}},
  };
  for (const Case& c : cases) {
    Line line;
    Span span = space;
    span.text = text;
    span.space_widths = c.widths;
    line.spans = {span};
    double gaps = 0;
    for (const double w : c.widths) gaps += w;
    const double page_width = natural + gaps - 2 * own + c.words;
    line.bbox = {100, 100, 100 + page_width, 112};
    const LineFit fit = line_fit(line, nullptr);
    EXPECT_EQ(fit.tracking, 0) << c.name;
    const std::vector<std::vector<double>> changes = fit.spaces;
    if (c.change.empty()) {
      EXPECT_TRUE(changes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.name;
    ASSERT_EQ(changes[0].size(), c.change.size()) << c.name;
    for (std::size_t i = 0; i < c.change.size(); ++i) {
      EXPECT_NEAR(changes[0][i], c.change[i], 1e-6) << c.name << ", space " << i;
    }
  }
}

// Right to left, letters cannot be spaced and spaces only widen: a line its
// face sets wider than the PDF's is narrowed as a whole to the PDF's width,
// else it ran on past the PDF's line by the difference (24 pt on a Type 3
// Arabic page).
TEST(LineFit, ARightToLeftLineTooWideIsNarrowed) {
  Span span;
  span.font = "DejaVuSans";
  span.size = 10;
  span.text = ARABIC + " " + ARABIC;
  const std::optional<qd::fonts::FaceFile> file = detail::measuring_file("DejaVu Sans");
  ASSERT_TRUE(file.has_value()) << "the DejaVu faces are installed by the setup script";
  const double natural = qd::fonts::shaped_text_width(file->path, file->index, span.text, 10).value();
  struct Case {
    const char* name;
    double over;  // the natural width ÷ the page's
    double width;
  };
  const Case cases[] = {{"a fifth wider than the page", 1.0 / 0.8, 0.8},
                        {"within the dead band", 1.0 / 1.005, 1.0},
                        {"narrower than the page", 1.0 / 1.2, 1.0},
                        {"held to half its width", 3.0, LEAST_WIDTH}};
  for (const Case& c : cases) {
    Line line;
    line.spans = {span};
    line.bbox = {100, 100, 100 + natural / c.over, 112};
    const LineFit fit = line_fit(line, nullptr);
    EXPECT_NEAR(fit.width, c.width, 1e-6) << c.name;
    EXPECT_EQ(fit.tracking, 0) << c.name;
    if (c.width < 1) {
      EXPECT_TRUE(fit.spaces.empty()) << c.name;
    }
  }
}

// Left to right, the letters take up what the words measure wider or
// narrower than on the page, and what narrower gaps give up; the spaces are
// only ever widened.
TEST(LineFit, LettersTakeUpTheWordsAndNarrowerGaps) {
  Span span;
  span.font = "DejaVuSans";
  span.size = 10;
  span.text = "Hello world again";
  Span space = span;
  space.text = " ";
  const double own = span_advance(space, nullptr, 10);
  ASSERT_GT(own, 0) << "the DejaVu faces are installed by the setup script";
  // Measured as the line is: shaped, kerned.
  const std::optional<qd::fonts::FaceFile> file = detail::measuring_file("DejaVu Sans");
  ASSERT_TRUE(file.has_value());
  const double natural = qd::fonts::shaped_text_width(file->path, file->index, span.text, 10).value();
  const double letters = 15;
  struct Case {
    const char* name;
    std::vector<double> widths;
    double words;  // how much wider the words stand on the page than measured
    double tracking;
    std::vector<double> change;
  };
  const std::vector<Case> cases{
      {"narrower gaps", {own - 1, own - 1}, 0, -2 / letters / 10 * 1000, {}},
      {"wider words, justified", {own + 2, own + 4}, 3, 3 / letters / 10 * 1000, {2, 4}},
      {"words as wide, one gap wider", {own, own + 3}, 0, 0, {0, 3}},
  };
  for (const Case& c : cases) {
    Line line;
    Span s = span;
    s.space_widths = c.widths;
    line.spans = {s};
    double gaps = 0;
    for (const double w : c.widths) gaps += w;
    line.bbox = {100, 100, 100 + natural + gaps - 2 * own + c.words, 112};
    const LineFit fit = line_fit(line, nullptr);
    EXPECT_NEAR(fit.tracking, c.tracking, 1e-6) << c.name;
    if (c.change.empty()) {
      EXPECT_TRUE(fit.spaces.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(fit.spaces.size(), 1u) << c.name;
    ASSERT_EQ(fit.spaces[0].size(), c.change.size()) << c.name;
    for (std::size_t i = 0; i < c.change.size(); ++i) {
      EXPECT_NEAR(fit.spaces[0][i], c.change[i], 1e-6) << c.name << ", space " << i;
    }
  }
}

}  // namespace
}  // namespace qd::engine
