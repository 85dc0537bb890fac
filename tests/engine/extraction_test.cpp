#include "engine/extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "text/text.h"

namespace qd::engine {
namespace {

using qd::pdf::TextChar;

TextChar ch(char32_t c, double x, double y = 100.0, double width = 6.0) {
  TextChar t;
  t.c = c;
  t.origin = {x, y};
  t.bbox = {x, y - 8.0, x + width, y + 2.0};
  return t;
}

std::string text_of(const std::vector<TextChar>& chars) {
  std::u32string u;
  for (const auto& c : chars) u += c.c;
  return qd::text::u32_to_utf8(u);
}

Span span(std::string text, Box box, double size = 12.0) {
  Span s;
  s.text = std::move(text);
  s.bbox = box;
  s.size = size;
  s.font = "Helvetica";
  return s;
}

LinePtr line(std::vector<Span> spans, Direction dir = {}) {
  auto l = std::make_shared<Line>();
  l->spans = std::move(spans);
  l->bbox = l->spans.front().bbox;
  for (const auto& s : l->spans) {
    l->bbox = {std::min(l->bbox[0], s.bbox[0]), std::min(l->bbox[1], s.bbox[1]), std::max(l->bbox[2], s.bbox[2]),
               std::max(l->bbox[3], s.bbox[3])};
  }
  l->direction = dir;
  return l;
}

TEST(CleanLatinGlyphs, JunkExpansionsAndOverprints) {
  struct Case {
    const char* what;
    std::vector<TextChar> chars;
    std::string expected;
  };
  std::vector<TextChar> dont{ch(U'D', 0), ch(U'O', 6), ch(U'N', 12), ch(0x02C7, 18), ch(U'T', 18), ch(U' ', 18),
                             ch(U'T', 24)};
  std::vector<TextChar> bold, spread;
  for (int i = 0; i < 4; ++i) {
    const char32_t c = U"bold"[i];
    bold.push_back(ch(c, i * 6.0));
    bold.push_back(ch(c, i * 6.0 + 0.2, 100.2));
    spread.push_back(ch(c, i * 6.0));
    spread.push_back(ch(c, i * 6.0 + 0.5));
  }
  const std::vector<Case> cases{
      {"caron, copy of the next letter and a space at one origin keep the caron only", dont, "DON\u02C7T"},
      {"a ligature expanded into letters keeps them", {ch(U'f', 0), ch(U'i', 0), ch(U'x', 8)}, "fix"},
      {"expansion into spaces is kept", {ch(U'a', 0), ch(U' ', 0), ch(U'b', 8)}, "a b"},
      {"faked bold 0.2 pt away gives each character once", bold, "bold"},
      {"repeats 0.5 pt away stay", spread, "bboolldd"},
      {"spaces are never dropped", {ch(U' ', 0), ch(U' ', 0.1), ch(U'a', 6)}, "  a"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(clean_latin_glyphs(c.chars)), c.expected) << c.what;
}

TEST(FixLatinMapping, CaronBetweenLettersIsAnApostrophe) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"DON\u02C7T", "DON\u2019T"},
      {"dogs\u02C7 bones", "dogs\u2019 bones"},
      {"dogs\u02C7", "dogs\u2019"},
      {"1\u02C7a", "1\u02C7a"},
      {"\u02C7a", "\u02C7a"},
      {"a\u02C7-", "a\u02C7-"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fix_latin_mapping(in), out) << in;
}

TEST(Iou, OverlapOverUnion) {
  EXPECT_DOUBLE_EQ(detail::iou({0, 0, 10, 10}, {0, 0, 10, 10}), 1.0);
  EXPECT_DOUBLE_EQ(detail::iou({0, 0, 10, 10}, {5, 0, 15, 10}), 50.0 / 150.0);
  EXPECT_DOUBLE_EQ(detail::iou({0, 0, 10, 10}, {10, 0, 20, 10}), 0.0);  // touching
  EXPECT_DOUBLE_EQ(detail::iou({0, 0, 0, 0}, {0, 0, 0, 0}), 0.0);
}

TEST(DropOverprintedLines, SameTextAtNearlyTheSamePlace) {
  auto a = line({span("Title ", {0, 0, 100, 12})});
  auto b = line({span(" Title", {1, 0, 101, 12})});   // iou 0.98
  auto c = line({span("Title", {30, 0, 130, 12})});   // iou 0.54
  auto d = line({span("Other", {0, 0, 100, 12})});
  const auto kept = drop_overprinted_lines({a, b, c, d});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], a);
  EXPECT_EQ(kept[1], c);
  EXPECT_EQ(kept[2], d);
}

TEST(MergeBaselineFragments, JoinsCloseFragmentsOnOneBaseline) {
  // Five fragments of a heading 2 pt apart at size 12, given out of order.
  std::vector<LinePtr> fragments;
  const char* words[] = {"One", "two", "three", "four", "five "};
  for (int i = 0; i < 5; ++i) fragments.push_back(line({span(words[i], {i * 32.0, 0, i * 32.0 + 30, 12})}));
  std::swap(fragments[1], fragments[3]);
  auto merged = merge_baseline_fragments(fragments);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]->text(), "One two three four five ");
  EXPECT_EQ(merged[0]->bbox, (Box{0, 0, 158, 12}));

  // Labels 40 pt apart stay apart (the limit at size 12 is 31.2 pt).
  merged = merge_baseline_fragments({line({span("Left", {0, 0, 30, 12})}), line({span("Right", {70, 0, 100, 12})})});
  EXPECT_EQ(merged.size(), 2u);
}

TEST(MergeBaselineFragments, BucketsByBottomEdgeAndAngle) {
  struct Case {
    const char* what;
    double size, bottom_shift;
    Direction second_dir;
    std::size_t lines;
  };
  const std::vector<Case> cases{
      {"1.4 pt lower joins at any size", 1.0, 1.4, {}, 1},
      {"3.6 pt lower at size 10 does not (tolerance 3.5)", 10.0, 3.6, {}, 2},
      {"3.4 pt lower at size 10 does", 10.0, 3.4, {}, 1},
      {"turned by 90 degrees never joins", 10.0, 0.0, {0.0, -1.0}, 2},
  };
  for (const auto& c : cases) {
    auto first = line({span("a", {0, 0, 10, 10}, c.size)});
    auto second = line({span("b", {11, c.bottom_shift, 21, 10 + c.bottom_shift}, c.size)}, c.second_dir);
    EXPECT_EQ(merge_baseline_fragments({first, second}).size(), c.lines) << c.what;
  }
}

// A superscript drawn as a line of its own joins the line it belongs to and
// rises from that line's baseline, the largest text's, whatever came first.
TEST(MergeBaselineFragments, ARaisedPieceRisesFromTheLinesBaseline) {
  auto number = line({span("15", {0, 86, 16, 100}, 14)});
  auto mark = line({span("th", {16, 89, 24, 97}, 8)});
  auto rest = line({span(" Anniversary", {24, 86, 110, 100}, 14)});
  number->baseline = 98;
  mark->baseline = 95.5;
  rest->baseline = 98;
  for (const auto& order : {std::vector<LinePtr>{mark, number, rest}, std::vector<LinePtr>{number, mark, rest}}) {
    const auto merged = merge_baseline_fragments(order);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0]->baseline, 98.0);
    for (const Span& s : merged[0]->spans) {
      EXPECT_NEAR(s.rise, s.text == "th" ? 2.5 : 0.0, 1e-9) << s.text;
    }
  }
}

TEST(MergeBaselineFragments, RightToLeftFragmentsRunFromTheRight) {
  const std::string w1 = "\u0645\u0631\u062D\u0628\u0627", w2 = "\u0628\u0643\u0645";
  auto right = line({span(w1, {60, 0, 100, 12})});
  auto left = line({span(w2, {30, 0, 58, 12})});
  auto merged = merge_baseline_fragments({left, right});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]->text(), w1 + " " + w2);
  EXPECT_EQ(merged[0]->direction.dx, 1.0);
}

// Five baselines 12 pt apart at size 10; on the middle one two fragments 15 pt
// apart, which the fragment rule alone would join (its limit is 26 pt).
TEST(MergeBaselineFragments, AGapThatRunsDownBetweenColumnsIsAGutter) {
  const auto row = [](double y, std::vector<std::array<double, 2>> pieces) {
    std::vector<LinePtr> out;
    for (const auto& [x0, x1] : pieces) out.push_back(line({span("text", {x0, y, x1, y + 10}, 10.0)}));
    return out;
  };
  const std::vector<std::array<double, 2>> middle{{0, 100}, {115, 215}};
  struct Case {
    const char* what;
    std::vector<std::vector<std::array<double, 2>>> others;  // the other four baselines
    std::size_t middle_lines;
    std::vector<std::array<double, 2>> centre = {};  // the middle baseline, when not `middle`
  };
  const std::vector<Case> cases{
      {"two columns", {middle, middle, middle, middle}, 2},
      {"two columns, one neighbour a heading across both", {{{0, 215}}, middle, middle, middle}, 2},
      {"a justified paragraph: words above and below the gap", {{{0, 215}}, {{0, 215}}, {{0, 215}}, {{0, 215}}}, 1},
      {"a paragraph whose lines are still fragments a word space apart",
       {{{0, 104}, {108, 215}}, {{0, 96}, {100, 215}}, {{0, 110}, {114, 215}}, {{0, 104}, {108, 215}}},
       1},
      {"two columns, the left one ended", {middle, middle, {{115, 215}}, {{115, 215}}}, 2},
      {"only one neighbour like a column", {middle, {{0, 215}}, {{0, 60}}, {{0, 80}}}, 1},
      {"columns whose lines below fall on different baselines", {{{0, 215}}, {{0, 215}}, {{0, 60}}, {{150, 215}}},
       2},
      {"an indented block beside a heading's number", {{{120, 215}}, {{120, 215}}, {{0, 215}}, {{0, 215}}}, 1},
      // The left column's line is short: its neighbours reach well into
      // the gap, but leave the gutter itself free.
      {"a short line of a ragged column", {middle, middle, middle, middle}, 2, {{0, 60}, {115, 215}}},
  };
  for (const auto& c : cases) {
    std::vector<LinePtr> lines;
    const double ys[] = {0, 12, 36, 48};
    for (std::size_t i = 0; i < 4; ++i) {
      for (auto& l : row(ys[i], c.others[i])) lines.push_back(l);
    }
    for (auto& l : row(24, c.centre.empty() ? middle : c.centre)) lines.push_back(l);
    const auto merged = merge_baseline_fragments(lines);
    const auto on_middle = std::count_if(merged.begin(), merged.end(), [](const LinePtr& l) { return l->bbox[1] == 24; });
    EXPECT_EQ(static_cast<std::size_t>(on_middle), c.middle_lines) << c.what;
  }
}

// A list's bullets or numbers stand in a narrow column of their own, a tab
// from their items' text, with more items above and below: a gutter by its
// shape, but each bullet reads with its item. Two columns of numbers stay
// apart.
TEST(MergeBaselineFragments, AListsMarksReadWithTheirItems) {
  struct Case {
    const char* what;
    std::string mark;  // before each item's text
    std::size_t lines;
  };
  const std::vector<Case> cases{
      {"bullets", "\u2022", 4}, {"dashes", "\u2013", 4}, {"numbers", "12.", 4}, {"letters", "b)", 4},
      {"a column of numbers beside text", "12", 8},
  };
  for (const auto& c : cases) {
    std::vector<LinePtr> lines;
    for (int i = 0; i < 4; ++i) {
      const double y = i * 12.0;
      lines.push_back(line({span(c.mark, {0, y, 8, y + 10}, 10.0)}));
      lines.push_back(line({span("item text", {20, y, 200, y + 10}, 10.0)}));
    }
    EXPECT_EQ(merge_baseline_fragments(lines).size(), c.lines) << c.what;
  }
}

TEST(ListMarks, BulletsAndItemNumbersButNoWords) {
  for (const char32_t* mark : {U"\u2022", U" \u25AA ", U"\u2013", U"-", U"\uF0B7", U"3.", U"12)", U"(iv)", U"b)", U"\u0663."}) {
    EXPECT_TRUE(detail::is_list_mark(mark)) << qd::text::u32_to_utf8(mark);
  }
  for (const char32_t* text : {U"Fig.", U"etc.", U"No.", U"12", U"1.5", U"a", U"\u2022 item", U"", U"12345."}) {
    EXPECT_FALSE(detail::is_list_mark(text)) << qd::text::u32_to_utf8(text);
  }
}

TEST(CorruptTextLayer, CountsRightToLeftLettersTouchingOtherScripts) {
  EXPECT_EQ(text_looks_corrupted("\u0645G\u0645H"), 3);
  EXPECT_EQ(text_looks_corrupted("\u05D0a"), 1);
  EXPECT_EQ(text_looks_corrupted("\u0645 G \u0645"), 0);
  EXPECT_EQ(text_looks_corrupted("\u06451"), 0);
  // Codes taken for characters where a font maps nothing: letters of any script.
  EXPECT_EQ(text_looks_corrupted("\u0627\u0428\u0E01\u0645"), 2);  // alef, Cyrillic, Thai, meem
  EXPECT_EQ(text_looks_corrupted("\u0645\u00E9"), 1);
  EXPECT_EQ(text_looks_corrupted("\u0645\u05D0"), 0);  // Arabic and Hebrew: both right to left
  // Arabic mathematics stretches a tatweel between Latin symbols: (Uـn).
  EXPECT_EQ(text_looks_corrupted("(U\u0640n) \u0645"), 0);

  PageModel pm;
  pm.lines = {line({span("\u0645G\u0645", {0, 0, 10, 10})})};
  EXPECT_EQ(page_extraction_is_broken(pm), 0);  // two junctions
  pm.lines.push_back(line({span("x\u0645", {0, 20, 10, 30})}));
  EXPECT_EQ(page_extraction_is_broken(pm), 3);

  // On a page of 2,000 Arabic letters the bar is 4: three real touches are noise.
  std::string arabic;
  for (int i = 0; i < 1998; ++i) arabic += "\u0645";
  pm.lines.push_back(line({span(arabic, {0, 40, 500, 50})}));
  EXPECT_EQ(page_extraction_is_broken(pm), 0);
  pm.lines.push_back(line({span("\u0645y", {0, 60, 10, 70})}));
  EXPECT_EQ(page_extraction_is_broken(pm), 4);
}

qd::pdf::TextSpan text_span(std::vector<TextChar> chars, double x0, double x1, int flags = 0) {
  qd::pdf::TextSpan s;
  s.chars = std::move(chars);
  s.bbox = {x0, 90, x1, 102};
  s.size = 11.96;
  s.font = "Times-Roman";
  s.flags = flags;
  return s;
}

TEST(ModelFromText, SpansLinesAndCounts) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock image;
  image.type = qd::pdf::BlockType::image;
  qd::pdf::TextBlock block;
  qd::pdf::TextLine tline;
  tline.dir = {1.0, 0.0};
  tline.bbox = {0, 90, 100, 102};
  // A span, the same span again at the same place, and a bold one.
  tline.spans.push_back(text_span({ch(U'H', 0), ch(U'i', 6)}, 0, 12));
  tline.spans.push_back(text_span({ch(U'H', 0), ch(U'i', 6)}, 0, 12));
  tline.spans.push_back(text_span({ch(U'!', 12)}, 12, 18, 16 | 2));
  block.lines.push_back(tline);
  // A line holding only a blank span disappears.
  qd::pdf::TextLine blank = tline;
  blank.spans = {text_span({ch(U' ', 0)}, 0, 6)};
  block.lines.push_back(blank);
  page.blocks = {image, block};

  const PageModel pm = detail::model_from_text(page, 3, 612, 792);
  EXPECT_EQ(pm.number, 3);
  EXPECT_EQ(pm.n_images, 1);
  ASSERT_EQ(pm.lines.size(), 1u);
  const Line& l = *pm.lines[0];
  ASSERT_EQ(l.spans.size(), 2u);
  EXPECT_EQ(l.text(), "Hi!");
  EXPECT_DOUBLE_EQ(l.spans[0].size, 12.0);
  EXPECT_FALSE(l.spans[0].bold);
  EXPECT_TRUE(l.spans[1].bold);
  EXPECT_TRUE(l.spans[1].italic);
  EXPECT_EQ(l.baseline, 100.0);  // the glyphs' origins, not the box's bottom (102)
  EXPECT_EQ(pm.n_chars, 3);
}

// A gap wide enough for a word space comes as a span holding only a space.
TEST(ModelFromText, ABlankSpanBetweenWordsStaysOneSpace) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock block;
  qd::pdf::TextLine tline;
  tline.dir = {1.0, 0.0};
  tline.bbox = {0, 90, 100, 102};
  tline.spans = {text_span({ch(U' ', -6)}, -6, 0), text_span({ch(U'H', 0), ch(U'i', 6)}, 0, 12),
                 text_span({ch(U' ', 12)}, 12, 18), text_span({ch(U' ', 18)}, 18, 24),
                 text_span({ch(U'y', 24), ch(U'o', 30)}, 24, 36), text_span({ch(U' ', 36)}, 36, 42)};
  block.lines = {tline};
  page.blocks = {block};
  const PageModel pm = detail::model_from_text(page, 1, 612, 792);
  ASSERT_EQ(pm.lines.size(), 1u);
  EXPECT_EQ(pm.lines[0]->text(), "Hi yo");
}

PageModel one_line_page(std::vector<qd::pdf::TextSpan> spans, qd::pdf::Point dir = {1.0, 0.0}) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock block;
  qd::pdf::TextLine tline;
  tline.dir = dir;
  tline.bbox = spans.front().bbox;
  tline.spans = std::move(spans);
  block.lines = {tline};
  page.blocks = {block};
  return detail::model_from_text(page, 1, 612, 792);
}

// The texts of the page's lines, joined by " | ".
std::string line_texts(const PageModel& pm) {
  std::string out;
  for (const auto& l : pm.lines) out += (out.empty() ? "" : " | ") + l->text();
  return out;
}

// Cells of a table row that one run of glyphs crossed, the space the producer
// drew for the second cell placed before it in the stream: each cell reads by
// itself, as a line of its own, the cells right to left.
TEST(ModelFromText, TableCellsInOneSpanAreSeparateLines) {
  const std::u32string first = U"\u0628\u0646\u062F";  // drawn right to left from x 300
  std::vector<TextChar> chars;
  for (std::size_t i = 0; i < first.size(); ++i) chars.push_back(ch(first[i], 294 - 6.0 * i));
  chars.push_back(ch(U' ', 160, 100, 4));
  chars.push_back(ch(0x0645, 200));
  chars.push_back(ch(0x0646, 194));
  chars.push_back(ch(0x0628, 188));
  chars.push_back(ch(0x0639, 182, 100, 8));
  for (int i = 0; i < 4; ++i) chars.push_back(ch(U"2023"[i], 136 + 6.0 * i));
  const PageModel pm = one_line_page({text_span(std::move(chars), 136, 300)});
  EXPECT_EQ(line_texts(pm), "\u0628\u0646\u062F | \u0645\u0646\u0628\u0639 2023");
  ASSERT_EQ(pm.lines.size(), 2u);
  EXPECT_EQ(pm.lines[1]->bbox, (Box{136, 92, 206, 102}));  // the height of its own glyphs
}

// The cells of one row, cut from one line, stand at the heights and on the
// baselines their own glyphs have: a table's producer centres each cell's text
// in its own font,
// so one row's cells sit a point or two apart, and a cell as high as the whole
// row is centred off its text. Only the cell's largest glyphs count, so that a
// subscript does not move it.
TEST(ModelFromText, CellsCutFromOneLineKeepTheirOwnHeights) {
  const auto sized = [](std::vector<TextChar> chars, double x0, double x1, double size, double top, double bottom) {
    qd::pdf::TextSpan s = text_span(std::move(chars), x0, x1);
    s.size = size;
    s.bbox = {x0, top, x1, bottom};
    return s;
  };
  std::vector<qd::pdf::TextSpan> spans;
  // An Arabic cell 11 pt, its baseline at 103 (glyph boxes 95 to 105).
  spans.push_back(sized({ch(0x0645, 294, 103), ch(0x0646, 288, 103)}, 288, 300, 11, 95, 105));
  // A Latin cell far to the right, 10 pt on 100 (boxes 92 to 102), "H2O" with
  // a 7 pt subscript lower down.
  spans.push_back(sized({ch(U'H', 500)}, 500, 506, 10, 92, 102));
  spans.push_back(sized({ch(U'2', 506, 104, 4)}, 506, 510, 7, 96, 106));
  spans.push_back(sized({ch(U'O', 510)}, 510, 516, 10, 92, 102));
  const PageModel pm = one_line_page(std::move(spans));
  ASSERT_EQ(pm.lines.size(), 2u) << line_texts(pm);
  for (const auto& l : pm.lines) {
    if (l->text() == "H2O") {
      EXPECT_EQ(l->bbox[1], 92) << "the subscript does not reach into the cell's height";
      EXPECT_EQ(l->bbox[3], 102);
      EXPECT_EQ(l->baseline, 100) << "its own baseline, not the row's first cell's";
    } else {
      EXPECT_EQ(l->bbox[1], 95) << l->text();
      EXPECT_EQ(l->bbox[3], 105) << l->text();
      EXPECT_EQ(l->baseline, 103) << l->text();
    }
  }
}

// A space the producer drew in the next word's font belongs to that word's
// span: set in the typewriter font of the word before, it would be 6 pt wide
// instead of 2.5, and every word after it would stand 3.5 pt further along.
TEST(ModelFromText, ASpaceGoesWithTheFontItWasDrawnIn) {
  qd::pdf::TextSpan code = text_span({ch(U'T', 100), ch(U'a', 106), ch(U'b', 112)}, 100, 118);
  code.font = "Courier";
  qd::pdf::TextSpan prose = text_span({ch(U' ', 118, 100, 2.5), ch(U'i', 120.5, 100, 2.8), ch(U's', 123.3, 100, 3.9)},
                                      118, 127.2);
  const PageModel pm = one_line_page({code, prose});
  ASSERT_EQ(pm.lines.size(), 1u);
  const auto& spans = pm.lines[0]->spans;
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, "Tab");
  EXPECT_EQ(spans[1].text, " is");
  EXPECT_EQ(spans[1].font, "Times-Roman");
  ASSERT_EQ(spans[1].space_widths.size(), 1u);
  EXPECT_NEAR(spans[1].space_widths[0], 2.5, 1e-9);
  EXPECT_EQ(spans[1].bbox[0], 120.5) << "the span's box starts at its first glyph";
}

// A line's baseline is the one its text of its largest size stands on, not
// its first glyph's: a footnote's raised number or a fraction's numerator
// drawn first would put the line, and every line stacked under it, off by
// the rise.
TEST(ModelFromText, ALineStandsOnItsMainTextsBaseline) {
  struct Case {
    const char* what;
    double first_size, first_y;  // the first glyph drawn
    double rise;                 // of its span, points above the line's baseline
  };
  const Case cases[] = {{"a raised footnote number", 7, 96, 4},
                        {"a lowered denominator a size smaller", 10, 104, -4},
                        {"a first glyph on the line", 12, 100, 0}};
  for (const Case& c : cases) {
    qd::pdf::TextSpan first = text_span({ch(U'1', 94, c.first_y, 4)}, 94, 98);
    first.size = c.first_size;
    std::vector<qd::pdf::TextSpan> spans{first, text_span({ch(U'N', 100), ch(U'o', 106), ch(U't', 112)}, 100, 118)};
    spans.back().size = 12;
    const PageModel pm = one_line_page(std::move(spans));
    ASSERT_EQ(pm.lines.size(), 1u) << c.what;
    ASSERT_TRUE(pm.lines[0]->baseline.has_value()) << c.what;
    EXPECT_EQ(*pm.lines[0]->baseline, 100) << c.what;
    EXPECT_DOUBLE_EQ(pm.lines[0]->spans.front().rise, c.rise) << c.what;
    EXPECT_EQ(pm.lines[0]->spans.back().rise, 0.0) << c.what;
  }
}

// A heading set with wide letter spacing reads as its words, not as letters
// each standing alone; a row of numbers set apart keeps its numbers apart.
TEST(ModelFromText, LetterSpacedWordsStayWhole) {
  // Laid out left to right from x 0: each character 6 pt wide, `letters`
  // points between two characters of a word and `words` between two words.
  const auto laid_out = [](const std::u32string& text, double letters, double words) {
    std::vector<TextChar> chars;
    double x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == U' ') {
        x += words - letters;
        continue;
      }
      chars.push_back(ch(text[i], x));
      x += 6 + letters;
    }
    return text_span(std::move(chars), 0, x);
  };
  const struct {
    const char* what;
    std::u32string text;
    double letters, words;
    const char* read;
  } cases[] = {
      {"a letter-spaced heading", U"1. Health care", 3, 9, "1. Health care"},
      {"the same heading set tight", U"1. Health care", 0, 4, "1. Health care"},
      {"an axis of numbers", U"0 10 20 30 40 50 60 70", 0, 30, "0 10 20 30 40 50 60 70"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_texts(one_line_page({laid_out(c.text, c.letters, c.words)})), c.read) << c.what;
  }
}

// A short heading set letter-spaced ("N O T E S" in LibreOffice's print) has
// too few gaps to tell by their spread; where the page's producer draws its
// word spaces, a gap it left without one is no word space.
TEST(ModelFromText, AShortLetterSpacedHeadingStaysWholeWhereSpacesAreDrawn) {
  // Glyphs 6 pt wide, `letters` points apart; a drawn 3 pt space, and
  // `letters` on either side of it, for each space of the text.
  const auto laid_out = [](const std::u32string& text, double letters, double y) {
    std::vector<TextChar> chars;
    double x = 0;
    for (const char32_t c : text) {
      chars.push_back(ch(c, x, y, c == U' ' ? 3.0 : 6.0));
      x += (c == U' ' ? 3.0 : 6.0) + letters;
    }
    qd::pdf::TextSpan span = text_span(std::move(chars), 0, x);
    span.bbox = {0, y - 10, x, y + 2};
    return span;
  };
  const auto page_of = [](std::vector<qd::pdf::TextSpan> spans) {
    qd::pdf::TextPage page;
    qd::pdf::TextBlock block;
    for (qd::pdf::TextSpan& span : spans) {
      qd::pdf::TextLine line;
      line.bbox = span.bbox;
      line.spans = {std::move(span)};
      block.lines.push_back(std::move(line));
    }
    page.blocks = {block};
    return detail::model_from_text(page, 1, 612, 792);
  };
  // Below the heading, prose whose spaces the producer drew.
  const auto prose = [&] { return laid_out(U"Keep the pipe short and straight", 0, 140); };
  const struct {
    const char* what;
    std::vector<qd::pdf::TextSpan> spans;
    const char* heading;
  } cases[] = {
      {"letter-spaced, spaces drawn on the page", {laid_out(U"NOTES", 2.4, 100), prose()}, "NOTES"},
      {"letter-spaced words, their space drawn", {laid_out(U"THE PUMPS", 2.4, 100), prose()}, "THE PUMPS"},
      {"letter-spaced, no space drawn anywhere", {laid_out(U"NOTES", 2.4, 100)}, "N O T E S"},
  };
  for (const auto& c : cases) {
    const PageModel pm = page_of(c.spans);
    ASSERT_FALSE(pm.lines.empty()) << c.what;
    EXPECT_EQ(pm.lines.front()->text(), c.heading) << c.what;
  }
}

// A justified right-to-left line: each space of the text is as wide as the
// gap it fills on the page, drawn or not, in reading order, and a trailing
// space takes its width away with it.
TEST(ModelFromText, SpacesKeepTheWidthsOfTheirGaps) {
  std::vector<TextChar> chars;
  // Drawn right to left: a word at 282..300, a drawn 4 pt space, a word at
  // 266..278, an undrawn 10 pt gap, a word at 244..256, a 7 pt gap, "12".
  for (const double x : {294.0, 288.0, 282.0}) chars.push_back(ch(0x0645, x));
  chars.push_back(ch(U' ', 278, 100, 4));
  chars.push_back(ch(0x0646, 272));
  chars.push_back(ch(0x0628, 266));
  chars.push_back(ch(0x062F, 250));
  chars.push_back(ch(0x0639, 244));
  chars.push_back(ch(U'1', 225));
  chars.push_back(ch(U'2', 231));
  chars.push_back(ch(U' ', 219, 100, 6));
  const PageModel pm = one_line_page({text_span(std::move(chars), 219, 300)});
  ASSERT_EQ(pm.lines.size(), 1u);
  const Line& l = *pm.lines[0];
  ASSERT_EQ(l.spans.size(), 1u);
  EXPECT_EQ(l.text(), "\u0645\u0645\u0645 \u0646\u0628 \u062F\u0639 12");
  ASSERT_EQ(l.spans[0].space_widths.size(), 3u);
  EXPECT_NEAR(l.spans[0].space_widths[0], 4, 1e-9);
  EXPECT_NEAR(l.spans[0].space_widths[1], 10, 1e-9);
  EXPECT_NEAR(l.spans[0].space_widths[2], 7, 1e-9);
}

// Arabic set without drawn spaces: a face's word space may be narrower than
// the usual word gap (0.134 em in a poster's title, whose words ran
// together), while kerning leaves nearly as wide a gap inside a word in
// another face (0.122 em). A line whose gaps never reach the usual word gap
// but reach the narrow one twice parts its words there; otherwise a narrow
// gap stays inside its word.
TEST(ModelFromText, ArabicWordsPartedByNarrowSpaces) {
  struct Case {
    const char* what;
    std::vector<double> gaps;  // points between the two-letter groups, right to left
    const char* text;
  };
  const double em = 11.96;
  const std::vector<Case> cases{
      {"narrow word spaces", {0.134 * em, 0.134 * em}, "\u0645\u0645 \u0646\u0646 \u0628\u0628"},
      {"a kerned gap beside a word space", {0.122 * em, 0.33 * em}, "\u0645\u0645\u0646\u0646 \u0628\u0628"},
      {"a single narrow gap", {0.134 * em}, "\u0645\u0645\u0646\u0646"},
  };
  const std::u32string letters = U"\u0645\u0646\u0628";
  for (const Case& c : cases) {
    std::vector<TextChar> chars;
    double x = 300;
    for (std::size_t group = 0; group <= c.gaps.size(); ++group) {
      for (int i = 0; i < 2; ++i) {
        x -= 6;
        chars.push_back(ch(letters[group], x));
      }
      if (group < c.gaps.size()) x -= c.gaps[group];
    }
    const PageModel pm = one_line_page({text_span(std::move(chars), x, 300)});
    ASSERT_EQ(pm.lines.size(), 1u) << c.what;
    EXPECT_EQ(pm.lines[0]->text(), c.text) << c.what;
  }
}

// An oblique made by slanting an upright face leans each glyph's box over
// the next: two words a quarter of an em apart touch by their boxes, but not
// stood upright.
TEST(ModelFromText, ASlantedWordsGapIsMeasuredUpright) {
  struct Case {
    const char* what;
    double gap;  // points between the words, upright
    const char* text;
  };
  for (const Case& c : {Case{"a word space", 3.0, "ab cd"}, Case{"letters side by side", 0.3, "abcd"}}) {
    std::vector<TextChar> chars;
    double x = 100;
    for (const char32_t letter : std::u32string_view(U"abcd")) {
      TextChar t = ch(letter, x);
      t.upright = t.bbox;
      t.bbox[0] -= 0.5f, t.bbox[2] += 2.0f;
      chars.push_back(t);
      x += 6 + (letter == U'b' ? c.gap : 0.0);
    }
    const PageModel pm = one_line_page({text_span(std::move(chars), 99.5, x + 2, 2)});
    ASSERT_EQ(pm.lines.size(), 1u) << c.what;
    EXPECT_EQ(pm.lines[0]->text(), c.text) << c.what;
  }
}

// A date drawn in pieces (its slashes in another font) at the left end of a
// right-to-left line whose first span reaches over it.
TEST(ModelFromText, ADateInPiecesReadsLeftToRight) {
  std::vector<TextChar> words{ch(0x0645, 294), ch(0x0646, 288), ch(U'0', 100), ch(U'6', 106)};
  std::vector<qd::pdf::TextSpan> spans{text_span(std::move(words), 100, 300)};
  spans.push_back(text_span({ch(U'/', 112, 100, 3)}, 112, 115));
  spans.push_back(text_span({ch(U'0', 115), ch(U'4', 121)}, 115, 127));
  spans.push_back(text_span({ch(U'/', 127, 100, 3)}, 127, 130));
  spans.push_back(text_span({ch(U'2', 130), ch(U'0', 136), ch(U'2', 142), ch(U'4', 148)}, 130, 154));
  EXPECT_EQ(line_texts(one_line_page(std::move(spans))), "\u0645\u0646 | 06/04/2024");
}

// A right-to-left line written up the page (a margin note): reading order
// comes from positions along the line, not across it.
TEST(ModelFromText, AVerticalRightToLeftLine) {
  const auto up = [](char32_t c, double y) {
    TextChar t;
    t.c = c;
    t.origin = {50, y};
    t.bbox = {40, y - 6, 52, y};
    return t;
  };
  // Drawn in visual order from the bottom: the number, then the word.
  std::vector<TextChar> chars{up(U'3', 400), up(U'7', 394), up(U' ', 388), up(0x0646, 382), up(0x0645, 376)};
  qd::pdf::TextSpan span = text_span(std::move(chars), 40, 52);
  span.bbox = {40, 370, 52, 400};
  const PageModel pm = one_line_page({span}, {0.0, -1.0});
  ASSERT_EQ(pm.lines.size(), 1u);
  EXPECT_EQ(pm.lines[0]->text(), "\u0645\u0646 37");
  EXPECT_EQ(pm.lines[0]->spans[0].bbox, (Box{40, 370, 52, 400}));
  // Up the page, the baseline is a page x: where the glyphs' origins stand.
  ASSERT_TRUE(pm.lines[0]->baseline.has_value());
  EXPECT_NEAR(*pm.lines[0]->baseline, 50, 1e-9);
}

TEST(ModelFromText, LineBreaksInsideASpanBecomeSpaces) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock block;
  qd::pdf::TextLine tline;
  tline.bbox = {0, 90, 100, 102};
  tline.dir = {1.0, 0.0};
  qd::pdf::TextSpan s;
  s.text = "two\r\nlines\n ";
  s.bbox = tline.bbox;
  tline.spans = {s};
  block.lines = {tline};
  page.blocks = {block};
  const PageModel pm = detail::model_from_text(page, 1, 612, 792);
  ASSERT_EQ(pm.lines.size(), 1u);
  EXPECT_EQ(pm.lines[0]->text(), "two  lines");
}

TEST(ModelFromText, CountsTheSpacesJoiningInserts) {
  qd::pdf::TextPage page;
  qd::pdf::TextBlock block;
  for (int i = 0; i < 2; ++i) {
    qd::pdf::TextLine tline;
    tline.dir = {1.0, 0.0};
    tline.bbox = {i * 40.0, 90, i * 40.0 + 30, 102};
    tline.spans = {text_span({ch(U'a', i * 40.0), ch(U'b', i * 40.0 + 6)}, i * 40.0, i * 40.0 + 30)};
    block.lines.push_back(tline);
  }
  page.blocks = {block};
  const PageModel pm = detail::model_from_text(page, 1, 612, 792);
  ASSERT_EQ(pm.lines.size(), 1u);
  EXPECT_EQ(pm.lines[0]->text(), "ab ab");
  EXPECT_EQ(pm.n_chars, 5);
}

std::u32string rev(std::u32string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// A piece of a line as printed: its characters from left to right starting at
// x0, every glyph 5 pt wide at size 10; '~' is a space the text model put into
// a gap without one drawn, 1.75 pt wide. Each piece is a line of the text
// model; box_drop lowers its box's bottom, as a font with a deeper descender does.
struct Piece {
  std::u32string shown;
  double x0 = 0;
  double box_drop = 0;
};

qd::pdf::TextLine piece_line(const Piece& piece, bool reverse_stream) {
  std::vector<TextChar> chars;
  double x = piece.x0;
  for (char32_t c : piece.shown) {
    const double width = c == U'~' ? 1.75 : 5.0;
    TextChar t = ch(c == U'~' ? U' ' : c, x, 100, width);
    t.bbox[3] += static_cast<float>(piece.box_drop);
    t.implied = c == U'~';
    chars.push_back(t);
    x += width;
  }
  if (reverse_stream) std::reverse(chars.begin(), chars.end());
  qd::pdf::TextSpan span = text_span(std::move(chars), piece.x0, x);
  span.size = 10;
  span.bbox[3] += piece.box_drop;
  qd::pdf::TextLine tline;
  tline.dir = {1.0, 0.0};
  tline.bbox = span.bbox;
  tline.spans = {span};
  return tline;
}

struct LineCase {
  const char* name;
  std::vector<Piece> pieces;
  std::u32string logical;
};

const std::u32string FROM = U"\u0645\u0646", MINUTES = U"\u062F\u0642\u0627\u0626\u0642",
                     PHONE = U"\u0647\u0627\u062A\u0641", ANNEX = U"\u0645\u0644\u062D\u0642",
                     SERVICES = U"\u0627\u0644\u062E\u062F\u0645\u0627\u062A";

// Whatever order the producer drew a line in, and whatever pieces it drew it
// in, the line reads in logical order with one space between its words.
TEST(ModelFromText, LinesReadInLogicalOrderFromWhereTheirGlyphsLie) {
  const std::vector<LineCase> cases{
      {"a number after a word", {{U"20 " + rev(MINUTES)}}, MINUTES + U" 20"},
      {"a phone number whose spaces are drawn as pieces of their own",
       {{U"5678", 0}, {U" ", 20}, {U"234", 25}, {U" ", 40}, {U"11", 45}, {U" ", 55}, {U"966+ :" + rev(PHONE), 60}},
       PHONE + U": +966 11 234 5678"},
      {"a word drawn in two touching pieces", {{rev(U"\u0643\u0629"), 0}, {rev(U"\u0627\u0644\u0634\u0631"), 10}},
       U"\u0627\u0644\u0634\u0631\u0643\u0629"},
      {"a justified gap inside a word where the producer draws its spaces",
       {{rev(FROM) + U" " + rev(MINUTES) + U" " + rev(FROM) + U" " +
         rev(U"\u0644\u0643\u062A\u0631\u0648\u0646\u064A\u0629") + U"~" + rev(U"\u0627\u0644\u0625") + U" " +
         rev(SERVICES)}},
       SERVICES + U" \u0627\u0644\u0625\u0644\u0643\u062A\u0631\u0648\u0646\u064A\u0629 " + FROM + U" " + MINUTES +
           U" " + FROM},
      {"the same gap where the producer draws no spaces", {{rev(FROM) + U"~" + rev(MINUTES)}}, MINUTES + U" " + FROM},
      {"a hyphen in a font of deeper boxes", {{U"\u05D0\u05E4\u05D9\u05E9", 0}, {U"-", 20, 3}, {U"\u05DC\u05D0", 25}},
       U"\u05D0\u05DC-\u05E9\u05D9\u05E4\u05D0"},
      {"digits after a Latin word read with it", {{U".MOH/2024/113 " + rev(SERVICES)}}, SERVICES + U" MOH/2024/113."},
      {"brackets named by their characters", {{U":)\u0623( " + rev(ANNEX)}}, ANNEX + U" (\u0623):"},
      {"a Latin line with a Hebrew word", {{U"see \u05DD\u05D5\u05DC\u05E9 here"}},
       U"see \u05E9\u05DC\u05D5\u05DD here"},
      // In a right-to-left paragraph a line of only Latin words ends at its
      // left, its full stop before its words.
      {"a Latin line ending at its left, on an Arabic page",
       {{U".cloudy for an hour", 0}, {rev(SERVICES) + U" " + rev(SERVICES) + U" " + rev(MINUTES), 300}},
       MINUTES + U" " + SERVICES + U" " + SERVICES + U" | cloudy for an hour."},
      {"a Latin line ending at its right, on an Arabic page",
       {{U"cloudy for an hour.", 0}, {rev(SERVICES) + U" " + rev(SERVICES) + U" " + rev(MINUTES), 300}},
       MINUTES + U" " + SERVICES + U" " + SERVICES + U" | cloudy for an hour."},
      {"more Latin letters than Arabic, on an Arabic page",
       {{U"(Mobile Banking) " + rev(U"\u062A\u0637\u0628\u064A\u0642"), 0},
        {rev(SERVICES) + U" " + rev(SERVICES) + U" " + rev(MINUTES), 300}},
       MINUTES + U" " + SERVICES + U" " + SERVICES + U" | \u062A\u0637\u0628\u064A\u0642 (Mobile Banking)"},
  };
  for (const auto& c : cases) {
    for (const bool reverse_stream : {false, true}) {
      qd::pdf::TextPage page;
      qd::pdf::TextBlock block;
      for (const auto& piece : c.pieces) block.lines.push_back(piece_line(piece, reverse_stream));
      if (reverse_stream) std::reverse(block.lines.begin(), block.lines.end());
      page.blocks = {block};
      const PageModel pm = detail::model_from_text(page, 1, 612, 792);
      EXPECT_EQ(line_texts(pm), qd::text::u32_to_utf8(c.logical))
          << c.name << (reverse_stream ? ", drawn backwards" : "");
    }
  }
}

// A letter set four lines tall beside the start of a paragraph is that
// paragraph's first letter, whichever side the paragraph starts on.
TEST(ModelFromText, ADropCapStartsTheLineBesideItsTop) {
  const auto page_of = [](Piece cap, std::vector<Piece> lines) {
    qd::pdf::TextPage page;
    qd::pdf::TextBlock block;
    qd::pdf::TextLine cap_line = piece_line(cap, false);
    cap_line.spans[0].size = 48;
    for (auto& c : cap_line.spans[0].chars) c.bbox = {c.bbox[0], 62, c.bbox[0] + 30, 110};
    cap_line.spans[0].bbox = cap_line.bbox = {cap.x0, 62, cap.x0 + 30, 110};
    block.lines.push_back(cap_line);
    double y = 0;
    for (const auto& piece : lines) {
      qd::pdf::TextLine tline = piece_line(piece, false);
      for (auto& span : tline.spans) {
        for (auto& c : span.chars) {
          c.bbox[1] += static_cast<float>(y - 30);
          c.bbox[3] += static_cast<float>(y - 30);
          c.origin.y += y - 30;
        }
        span.bbox[1] += y - 30;
        span.bbox[3] += y - 30;
      }
      tline.bbox = tline.spans[0].bbox;
      block.lines.push_back(tline);
      y += 12;
    }
    page.blocks = {block};
    return detail::model_from_text(page, 1, 612, 792);
  };
  const std::u32string cap = U"\u0623", rest = U"\u0635\u0628\u062D";
  EXPECT_EQ(line_texts(page_of({cap, 101}, {{rev(rest), 86}, {rev(FROM), 86}, {rev(FROM), 86}})),
            qd::text::u32_to_utf8(cap + rest + U" | " + FROM + U" | " + FROM));
  EXPECT_EQ(line_texts(page_of({U"T", 0}, {{U"he end", 31}, {U"of it", 31}})), "The end | of it");
  // A letter that large far from the paragraph is a label of its own, on its own baseline.
  EXPECT_EQ(line_texts(page_of({U"T", 0}, {{U"he end", 80}})), "he end | T");
}

// Upside down or mirrored (as the OCR layers of right-to-left scans are), a
// line drawn leftwards is read as drawn, its pieces a word apart, and its
// brackets turned round when they pair only so.
TEST(ModelFromText, LinesDrawnLeftwardsReadAsDrawn) {
  const auto leftwards = [](std::u32string text, double right) {
    std::vector<TextChar> chars;
    for (char32_t c : text) {
      right -= 5;
      chars.push_back(ch(c, right, 100, 5));
    }
    qd::pdf::TextSpan span = text_span(std::move(chars), right, right + 5.0 * static_cast<double>(text.size()));
    span.size = 10;
    qd::pdf::TextLine tline;
    tline.dir = {-1.0, 0.0};
    tline.bbox = span.bbox;
    tline.spans = {span};
    return tline;
  };
  const std::u32string year = U"\u0644\u0633\u0646\u0629";
  struct Case {
    const char* name;
    std::vector<qd::pdf::TextLine> lines;
    std::u32string text;
  };
  const std::vector<Case> cases{
      {"two pieces of an upside-down line", {leftwards(U"upside", 200), leftwards(U"down", 160)}, U"upside down"},
      {"brackets named by their shapes", {leftwards(U")2( " + year, 200)}, U"(2) " + year},
  };
  for (const auto& c : cases) {
    qd::pdf::TextPage page;
    qd::pdf::TextBlock block;
    block.lines = c.lines;
    page.blocks = {block};
    EXPECT_EQ(line_texts(detail::model_from_text(page, 1, 612, 792)), qd::text::u32_to_utf8(c.text)) << c.name;
  }
}

TextChar mark_at(char32_t c, double x) { return ch(c, x, 100, 0); }

struct GlyphCase {
  const char* name;
  std::vector<TextChar> chars;  // in stream order
  std::u32string text;
};

// Characters that ride on a glyph (marks, the code points of a ligature, an
// accent a typesetter drew by itself) end up with that glyph.
TEST(ModelFromText, CharactersRideOnTheirGlyph) {
  TextChar chromium_zain = mark_at(0x0632, 17.3);
  const std::vector<GlyphCase> cases{
      {"a mark of no width touching the next letter stays with its own",
       {ch(0x0639, 26, 100, 5), ch(0x0645, 21.1, 100, 4.9), mark_at(0x0651, 21), ch(0x0627, 18, 100, 3),
        ch(0x0646, 12, 100, 6)},
       U"\u0639\u0645\u0651\u0627\u0646"},
      {"a letter of no width with its marks drawn ahead of it and a space beside it",
       {ch(0x062A, 25, 100, 5), ch(0x0648, 20, 100, 5), ch(U' ', 17.3, 100, 2.7), mark_at(0x0651, 17.3),
        mark_at(0x064E, 17.3), chromium_zain, ch(0x0639, 10, 100, 6.5)},
       U"\u062A\u0648\u0632\u064E\u0651\u0639"},
      {"two letters drawn as one glyph and a sliver",
       {ch(0x0627, 30, 100, 3), ch(0x0644, 24, 100, 6), ch(0x062E, 24, 100, 0.4), ch(0x0645, 20, 100, 4)},
       U"\u0627\u0644\u062E\u0645"},
      {"an accent drawn over its letter", {ch(U'r', 0, 100, 4), ch(U'i', 4, 100, 3), ch(U'q', 7, 100, 5),
                                           ch(0x00AF, 12.5, 100, 4), ch(U'a', 12, 100, 5), ch(0x2018, 17, 100, 3)},
       U"riq\u0101\u2018"},
      {"a circumflex beside a letter is no accent", {ch(U'a', 0, 100, 5), ch(U'^', 6, 100, 5), ch(U'b', 12, 100, 5)},
       U"a^b"},
  };
  for (const auto& c : cases) {
    qd::pdf::TextSpan span = text_span(c.chars, 0, 40);
    span.size = 10;
    const PageModel pm = one_line_page({span});
    EXPECT_EQ(line_texts(pm), qd::text::u32_to_utf8(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace qd::engine
