// The structured text built from hand-made glyph streams: where glyphs join a
// line, where spaces are implied, where lines and blocks end, and how text
// drawn right to left in visual order comes back in reading order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pdfbackend/text_build.h"
#include "text/text.h"

namespace qd::pdf {
namespace {

constexpr double W = 600, H = 800;
constexpr double SIZE = 10;

std::shared_ptr<const FontInfo> font_of(double ascender = 0.8, double descender = -0.2, int flags = 0,
                                        std::string name = "Test") {
  FontInfo f;
  f.name = std::move(name);
  f.ascender = ascender;
  f.descender = descender;
  f.flags = flags;
  return std::make_shared<const FontInfo>(f);
}

std::vector<qd::pdf::Run> one_run(std::shared_ptr<const FontInfo> font = font_of()) {
  qd::pdf::Run r;
  r.font = std::move(font);
  return {r};
}

// A glyph of `width` em at (x, y), written along `dir` (y down), with the
// ascender and descender vectors of the run's font.
GlyphRecord glyph(char32_t c, double x, double y, double width = 0.5, std::array<double, 2> dir = {1, 0},
                  const FontInfo& font = *font_of(), int run = 0) {
  GlyphRecord g;
  g.c = c;
  g.px = x, g.py = y;
  g.qx = x + width * SIZE * dir[0], g.qy = y + width * SIZE * dir[1];
  const double upx = dir[1], upy = -dir[0];
  g.ax = upx * font.ascender * SIZE, g.ay = upy * font.ascender * SIZE;
  g.dx = upx * font.descender * SIZE, g.dy = upy * font.descender * SIZE;
  g.size = SIZE;
  g.dirx = dir[0], g.diry = dir[1];
  g.run = run;
  return g;
}

// Glyphs of half an em each, drawn one after the other from x along y.
std::vector<GlyphEntry> row(std::u32string_view text, double x = 100, double y = 100) {
  std::vector<GlyphEntry> out;
  for (char32_t c : text) {
    out.emplace_back(glyph(c, x, y));
    x += 0.5 * SIZE;
  }
  return out;
}

std::string line_text(const TextLine& line) {
  std::string s;
  for (const TextSpan& span : line.spans) {
    if (!span.text.empty()) s += span.text;
    for (const TextChar& ch : span.chars) s += qd::text::u32_to_utf8(std::u32string(1, ch.c));
  }
  return s;
}

// Blocks apart by "||", lines by "|", an image block as "[img]".
std::string layout(const TextPage& page) {
  std::string s;
  for (const TextBlock& block : page.blocks) {
    if (!s.empty()) s += "||";
    if (block.type == BlockType::image) {
      s += "[img]";
      continue;
    }
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
      if (i) s += "|";
      s += line_text(block.lines[i]);
    }
  }
  return s;
}

TextPage build(const std::vector<GlyphEntry>& stream, const std::vector<qd::pdf::Run>& runs = one_run(),
               bool keep_chars = false) {
  return detail::build_text(stream, runs, W, H, keep_chars);
}

std::vector<int> span_char_flags(const TextLine& line) {
  std::vector<int> out;
  for (const TextSpan& s : line.spans) out.push_back(s.char_flags);
  return out;
}

// The second glyph placed relative to the end of the first, in em: along the
// line (negative overlaps) and down across it.
struct PlaceCase {
  const char* name;
  double along, down;
  const char* layout;
  std::vector<int> first_line_flags;
};

class TextPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TextPlacement, SecondGlyph) {
  const PlaceCase& c = GetParam();
  const GlyphRecord a = glyph(U'A', 100, 100);
  const GlyphRecord b = glyph(U'B', a.qx + c.along * SIZE, a.qy + c.down * SIZE);
  const TextPage page = build({a, b});
  EXPECT_EQ(layout(page), c.layout);
  ASSERT_FALSE(page.blocks.empty());
  EXPECT_EQ(span_char_flags(page.blocks[0].lines[0]), c.first_line_flags);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, TextPlacement,
    ::testing::Values(
        PlaceCase{"touching", 0.1, 0, "AB", {16}},
        // A space the glyph after it absorbs: same span key.
        PlaceCase{"narrow_gap", 0.2, 0, "A B", {16}},
        // A synthetic space: a span of its own.
        PlaceCase{"word_gap", 0.5, 0, "A B", {16, 16 + 512, 16}},
        PlaceCase{"wide_gap", 0.9, 0, "A|B", {16}},
        PlaceCase{"overlap", -0.5, 0, "AB", {16}},
        PlaceCase{"backwards_beyond_overlap", -0.9, 0, "A|B", {16}},
        PlaceCase{"slightly_off_the_baseline", 0, 0.7, "AB", {16}},
        PlaceCase{"next_line", -1.0, 1.0, "A|B", {16}},
        PlaceCase{"next_block", -1.0, 1.6, "A||B", {16}}),
    [](const auto& info) { return std::string(info.param.name); });

// The join decision alone, for the right-to-left cases a stream is awkward to
// build for: drawn in reading order (each glyph ends where the last began) or
// in visual order (each begins where the last ended).
TEST(TextPlacement, JoinOfAGlyphByItsGap) {
  using detail::GlyphGap;
  using detail::GlyphJoin;
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    GlyphGap gap;
    GlyphJoin join;
  };
  const GlyphJoin same_line{false, false, false, false, false};
  const Case cases[] = {
      {"rtl touching in reading order", {5.0, 0, 0.05, 1, 1}, same_line},
      {"rtl touching in visual order", {0.05, 0, 5.0, 1, 1}, {false, false, false, true, false}},
      {"rtl word gap in reading order", {5.0, 0, 0.5, 1, 1}, {false, false, true, false, false}},
      {"rtl word gap in visual order", {0.5, 0, 5.0, 1, 1}, {false, false, true, true, false}},
      {"rtl overlap", {-0.5, 0, 5.0, 1, 1}, same_line},
      {"rtl too far either way", {2.0, 0, 2.0, 1, 1}, GlyphJoin{}},
      {"a change of direction stays on the line", {9.0, 0, 9.0, 0, 1}, same_line},
      {"ltr wide space is synthetic", {0.5, 0, 0, 0, 0}, {false, false, true, false, true}},
      {"off the baseline", {0, 1.0, 0, 0, 0}, GlyphJoin{}},
      {"far off the baseline", {0, 2.0, 0, 0, 0}, {true, true, false, false, false}},
      {"a distance that is no number starts a line", {0, NaN, 0, 0, 0}, GlyphJoin{}},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::join_glyph(c.gap), c.join) << c.name;
}

struct StreamCase {
  const char* name;
  std::vector<GlyphEntry> stream;
  const char* layout;
};

class TextStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TextStreams, Layout) { EXPECT_EQ(layout(build(GetParam().stream)), GetParam().layout); }

// Arabic letters alef, beh, teh and theh are U+0627, U+0628, U+062A and U+062B.
std::vector<GlyphEntry> right_to_left(std::u32string_view text, double right = 200, double gap_before_last = 0) {
  std::vector<GlyphEntry> out;
  double x = right;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 1 == text.size()) x -= gap_before_last * SIZE;
    x -= 0.5 * SIZE;
    out.emplace_back(glyph(text[i], x, 100));
  }
  return out;
}

// Arabic written leftwards through a mirrored text matrix, in reading order,
// with a word gap of `gap` em before the last glyph.
std::vector<GlyphEntry> mirrored(std::u32string_view text, double gap = 0) {
  std::vector<GlyphEntry> out;
  double x = 200;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 1 == text.size()) x -= gap * SIZE;
    out.emplace_back(glyph(text[i], x, 100, 0.5, {-1, 0}));
    x -= 0.5 * SIZE;
  }
  return out;
}

// The stream's glyphs from `first` on drawn in the next text object.
std::vector<GlyphEntry> in_next_object(std::vector<GlyphEntry> stream, std::size_t first) {
  for (std::size_t i = first; i < stream.size(); ++i) std::get<GlyphRecord>(stream[i]).bt += 1;
  return stream;
}

std::vector<GlyphEntry> joined(std::vector<GlyphEntry> a, const std::vector<GlyphEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Directions, TextStreams,
    ::testing::Values(
        // Stream order is the page's left to right; expected texts are in reading order.
        StreamCase{"arabic_drawn_left_to_right_is_reversed", row(U"\u0627\u0628\u062A"), "\u062A\u0628\u0627"},
        StreamCase{"european_digits_keep_their_places", row(U"\u0627\u062812\u062A\u062B"),
                   "\u0628\u062712\u062B\u062A"},
        StreamCase{"arabic_indic_digits_reverse_with_the_letters", row(U"\u0627\u0628\u0661\u0662\u062A\u062B"),
                   "\u062B\u062A\u0662\u0661\u0628\u0627"},
        // Punctuation goes with the letters before it, within one text object.
        StreamCase{"neutral_after_arabic_is_reversed_with_it", row(U"\u0627\u0628."), ".\u0628\u0627"},
        StreamCase{"neutral_in_the_next_text_object_is_not", in_next_object(row(U"\u0627\u0628."), 2),
                   "\u0628\u0627."},
        StreamCase{"arabic_drawn_right_to_left_is_kept", right_to_left(U"\u0627\u0628\u062A"),
                   "\u0627\u0628\u062A"},
        StreamCase{"arabic_word_gap_drawn_right_to_left", right_to_left(U"\u0627\u0628\u062A", 200, 0.3),
                   "\u0627\u0628 \u062A"},
        StreamCase{"arabic_written_leftwards_is_kept", mirrored(U"\u0627\u0628\u062A"), "\u0627\u0628\u062A"},
        StreamCase{"arabic_written_leftwards_with_a_word_gap", mirrored(U"\u0627\u0628\u062A", 0.3),
                   "\u0627\u0628 \u062A"},
        StreamCase{"latin_inside_arabic_whatever_the_gap",
                   joined(right_to_left(U"\u0627\u0628", 400), {glyph(U'A', 100, 100)}), "\u0627\u0628A"},
        // A shaper's visual order puts a word-final mark before its letter,
        // right after the space; the gap to the letter implies no second space.
        StreamCase{"mark_after_a_space_then_its_letter",
                   {glyph(U'\u0628', 100, 100), glyph(U' ', 105, 100, 0.25), glyph(U'\u064E', 110, 100, 0),
                    glyph(U'\u0627', 110.5, 100)},
                   "\u0627\u064E \u0628"},
        StreamCase{"latin_below_arabic_is_a_new_line",
                   joined(right_to_left(U"\u0627\u0628", 400), {glyph(U'A', 100, 110)}), "\u0627\u0628|A"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Spaces, TextStreams,
    ::testing::Values(
        StreamCase{"space_glyph_then_gap", {glyph(U'A', 100, 100), glyph(U' ', 105, 100), glyph(U'B', 115, 100)},
                   "A B"},
        StreamCase{"gap_then_space_glyph", {glyph(U'A', 100, 100), glyph(U' ', 110, 100), glyph(U'B', 115, 100)},
                   "A B"},
        StreamCase{"no_space_before_the_first_glyph", {glyph(U' ', 100, 100), glyph(U'A', 110, 100)}, " A"}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr double DEG = 3.14159265358979323846 / 180;

INSTANTIATE_TEST_SUITE_P(
    Overprints, TextStreams,
    ::testing::Values(
        StreamCase{"same_character_again_in_place", {glyph(U'A', 100, 100), glyph(U'A', 100.5, 100)}, "A"},
        StreamCase{"same_character_a_little_further", {glyph(U'A', 100, 100), glyph(U'A', 101.5, 100)}, "AA"},
        StreamCase{"another_character_in_place", {glyph(U'A', 100, 100), glyph(U'B', 100.5, 100)}, "AB"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Turns, TextStreams,
    ::testing::Values(
        StreamCase{"one_degree_keeps_the_line",
                   {glyph(U'A', 100, 100), glyph(U'B', 105, 100, 0.5, {std::cos(1 * DEG), std::sin(1 * DEG)})},
                   "AB"},
        StreamCase{"five_degrees_is_a_new_block",
                   {glyph(U'A', 100, 100), glyph(U'B', 105, 100, 0.5, {std::cos(5 * DEG), std::sin(5 * DEG)})},
                   "A||B"},
        StreamCase{"vertical_text_is_a_new_block", {glyph(U'A', 100, 100), glyph(U'B', 105, 100, 0.5, {0, 1})},
                   "A||B"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Images, TextStreams,
    ::testing::Values(StreamCase{"image_splits_a_line",
                                 {glyph(U'A', 100, 100), ImageMarker{{0, 0, 50, 50}}, glyph(U'B', 105, 100)},
                                 "A||[img]||B"},
                      StreamCase{"image_off_the_page_is_skipped",
                                 {glyph(U'A', 100, 100), ImageMarker{{W, 0, W + 50, 50}}, glyph(U'B', 105, 100)},
                                 "AB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextModel, BlockNumbersCountImageBlocks) {
  const TextPage page = build({glyph(U'A', 100, 100), ImageMarker{{0, 0, 50, 50}}, glyph(U'B', 105, 100)});
  ASSERT_EQ(page.blocks.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page.blocks[static_cast<std::size_t>(i)].number, i);
  EXPECT_EQ(page.blocks[1].bbox, (Box{0, 0, 50, 50}));
}

TEST(TextModel, ZeroWidthCharactersSitAtThePen) {
  GlyphRecord f = glyph(U'f', 100, 100);
  GlyphRecord i = f;  // the second character of a ligature glyph
  i.c = U'i';
  i.px = f.qx, i.py = f.qy;
  i.extra = true;
  const GlyphRecord acute = glyph(U'\u0301', 103, 100);  // a combining mark drawn over the f
  const TextPage page = build({f, i, acute, glyph(U'x', 105, 100)}, one_run(), true);
  ASSERT_EQ(layout(page), "fi\u0301x");
  const auto& chars = page.blocks[0].lines[0].spans[0].chars;
  for (std::size_t k : {1u, 2u}) {
    EXPECT_EQ(chars[k].origin, Point(105, 100)) << k;
    EXPECT_EQ(chars[k].bbox[0], chars[k].bbox[2]) << k;
  }
  // With no line to join, an extra character has nowhere to go, while a mark
  // is drawn as a glyph of its own.
  EXPECT_EQ(layout(build({i, glyph(U'x', 105, 100)})), "x");
  EXPECT_EQ(layout(build({acute, glyph(U'x', 108, 100)})), "\u0301x");
}

struct DropCase {
  const char* name;
  GlyphRecord g;
  bool kept;
};

// Ascender 0.7 and descender -0.05 make the ink box the font box: from y 93 to
// 100.5 for a glyph on y 100, exactly.
const FontInfo INK = *font_of(0.7, -0.05);

GlyphRecord clipped(Box clip) {
  GlyphRecord g = glyph(U'A', 100, 100, 0.5, {1, 0}, INK);
  g.clip = clip;
  return g;
}

GlyphRecord with_run(GlyphRecord g, int run) {
  g.run = run;
  return g;
}

// A font whose box reaches 0.8 em up and 0.2 em down: ink from 93 to 100.5
// inside a box from 92 to 102.
GlyphRecord clipped_box(Box clip) {
  GlyphRecord g = with_run(glyph(U'A', 100, 100), 2);
  g.clip = clip;
  return g;
}

class TextDropping : public ::testing::TestWithParam<DropCase> {};

TEST_P(TextDropping, Glyph) {
  std::vector<qd::pdf::Run> runs = one_run(font_of(0.7, -0.05));
  runs.push_back(runs[0]);
  runs[1].alive = false;
  runs.push_back(one_run()[0]);  // ascender 0.8, descender -0.2
  EXPECT_EQ(layout(build({GetParam().g}, runs)), GetParam().kept ? "A" : "");
}


INSTANTIATE_TEST_SUITE_P(
    Cases, TextDropping,
    ::testing::Values(DropCase{"clip_above_the_ink", clipped({0, 0, W, 92.9}), false},
                      DropCase{"clip_touching_the_ink_top", clipped({0, 0, W, 93}), true},
                      DropCase{"clip_below_the_ink", clipped({0, 100.6, W, H}), false},
                      DropCase{"clip_touching_the_ink_bottom", clipped({0, 100.5, W, H}), true},
                      DropCase{"clip_cuts_the_font_box_above_the_ink", clipped_box({0, 0, W, 92.5}), false},
                      DropCase{"clip_cuts_the_font_box_below_the_ink", clipped_box({0, 101, W, H}), false},
                      DropCase{"clip_reaches_into_the_ink", clipped_box({0, 0, W, 93.5}), true},
                      DropCase{"clip_left_of_the_glyph", clipped({0, 0, 99.9, H}), false},
                      DropCase{"clip_touching_the_glyph_start", clipped({0, 0, 100, H}), true},
                      DropCase{"off_the_page", glyph(U'A', -20, 100, 0.5, {1, 0}, INK), false},
                      DropCase{"run_removed", with_run(glyph(U'A', 100, 100, 0.5, {1, 0}, INK), 1), false},
                      DropCase{"run_unknown", with_run(glyph(U'A', 100, 100, 0.5, {1, 0}, INK), 7), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextModel, RaisedTextIsASuperscriptSpan) {
  struct Case {
    double raise_em;
    std::size_t spans;
  };
  for (const Case& c : {Case{0.2, 2}, Case{0.05, 1}}) {
    const TextPage page = build({glyph(U'x', 100, 100), glyph(U'2', 105, 100 - c.raise_em * SIZE)});
    ASSERT_EQ(layout(page), "x2");
    const auto& spans = page.blocks[0].lines[0].spans;
    ASSERT_EQ(spans.size(), c.spans) << c.raise_em;
    EXPECT_EQ(spans.front().flags & FLAG_SUPERSCRIPT, 0);
    EXPECT_EQ((spans.back().flags & FLAG_SUPERSCRIPT) != 0, c.spans == 2) << c.raise_em;
  }
}

// An oblique made by slanting an upright face's text matrix: its glyphs'
// boxes lean over their neighbours, so each keeps its box stood upright too,
// and the span is italic. A space between slanted words goes with them.
TEST(TextModel, ASlantedGlyphIsItalicWithAnUprightBox) {
  struct Case {
    double slant;  // the ascender's lean along the line, tan of the angle
    bool italic;
  };
  for (const Case& c : {Case{0.0, false}, Case{0.21, true}, Case{-0.21, true}, Case{0.05, false}}) {
    std::vector<GlyphEntry> stream;
    double x = 100;
    for (const char32_t ch : std::u32string_view(U"a b")) {
      GlyphRecord g = glyph(ch, x, 100);
      g.ax = -g.ay * c.slant, g.dx = -g.dy * c.slant;
      stream.emplace_back(g);
      x += 0.5 * SIZE;
    }
    const TextPage page = build(stream, one_run(), true);
    ASSERT_EQ(layout(page), "a b") << c.slant;
    const auto& spans = page.blocks[0].lines[0].spans;
    ASSERT_EQ(spans.size(), 1u) << c.slant;
    EXPECT_EQ((spans[0].flags & FLAG_ITALIC) != 0, c.italic) << c.slant;
    const TextChar& a = spans[0].chars[0];
    EXPECT_NEAR(a.upright[0], 100, 1e-3) << c.slant;
    EXPECT_NEAR(a.upright[2], 105, 1e-3) << c.slant;
    EXPECT_EQ(a.bbox[2] - a.bbox[0] > 5.01, c.slant != 0) << c.slant;
  }
}

TEST(TextModel, RenderModeGivesCharFlagsColourAndAlpha) {
  struct Case {
    int mode;
    bool bold;
    int char_flags;
    int alpha;
    std::uint32_t color;
  };
  // Fill red at half opacity, stroke blue as the parser saw it (no paired object).
  const Case cases[] = {{0, false, 16, 128, 0xFF0000}, {1, false, 32, 255, 0x0000FF}, {2, true, 24, 128, 0xFF0000},
                        {3, false, 0, 0, 0xFF0000},    {3, true, 8, 0, 0xFF0000},     {5, false, 96, 255, 0x0000FF},
                        {7, false, 80, 0, 0xFF0000},   {9, false, 16, 128, 0xFF0000}};
  for (const Case& c : cases) {
    std::vector<qd::pdf::Run> runs = one_run(font_of(0.8, -0.2, c.bold ? FLAG_BOLD : 0));
    runs[0].mode = c.mode;
    runs[0].fill = 0xFF0000;
    runs[0].alpha = 0.5;
    runs[0].scs = ColorSpace{"DeviceRGB", 3};
    runs[0].scolor = ColorValue{{0, 0, 1}, false, {}};
    const TextPage page = build({glyph(U'A', 100, 100)}, runs);
    const TextSpan& span = page.blocks.at(0).lines.at(0).spans.at(0);
    EXPECT_EQ(span.char_flags, c.char_flags) << "mode " << c.mode;
    EXPECT_EQ(span.alpha, c.alpha) << "mode " << c.mode;
    EXPECT_EQ(span.color, c.color) << "mode " << c.mode;
    EXPECT_EQ(span.flags & FLAG_BOLD, c.bold ? FLAG_BOLD : 0);
  }
}

TEST(TextModel, CharactersAtSinglePrecisionSpansAtFull) {
  const TextPage page = build({glyph(U'A', 100.1, 100.3)}, one_run(), true);
  const TextSpan& span = page.blocks.at(0).lines.at(0).spans.at(0);
  EXPECT_EQ(span.origin, Point(100.1, 100.3));
  const TextChar& ch = span.chars.at(0);
  EXPECT_EQ(ch.origin, Point(static_cast<float>(100.1), static_cast<float>(100.3)));
  EXPECT_EQ(ch.bbox, (Box{static_cast<float>(100.1), static_cast<float>(92.3), static_cast<float>(105.1),
                          static_cast<float>(102.3)}));
  EXPECT_EQ(span.bbox, ch.bbox);
  EXPECT_TRUE(span.text.empty());
}

TEST(TextModel, PlainTextEndsEveryLine) {
  EXPECT_EQ(detail::plain_text(build({})), "");
  const TextPage page = build({glyph(U'A', 100, 100), glyph(U'B', 100, 110), glyph(U'C', 100, 130)});
  EXPECT_EQ(layout(page), "A|B||C");
  EXPECT_EQ(detail::plain_text(page), "A\nB\nC\n");
  EXPECT_EQ(page.blocks.at(0).bbox, (Box{100, 92, 105, 112}));
}

TEST(TextTrace, BoxesAreOneEmTall) {
  // Ascender 0.9 and descender -0.3: 1.2 em of font box, scaled to one em.
  const auto font = font_of(0.9, -0.3);
  std::vector<qd::pdf::Run> runs = one_run(font);
  const std::vector<GlyphEntry> stream{glyph(U'A', 100, 100, 0.5, {1, 0}, *font),
                                       glyph(U'B', 105, 100, 0.5, {1, 0}, *font)};
  const auto trace = detail::texttrace(stream, runs, false);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NEAR(trace[0].bbox[0], 100, 1e-9);
  EXPECT_NEAR(trace[0].bbox[1], 100 - 0.75 * SIZE, 1e-9);
  EXPECT_NEAR(trace[0].bbox[2], 110, 1e-9);
  EXPECT_NEAR(trace[0].bbox[3], 100 + 0.25 * SIZE, 1e-9);
  const TextPage page = build(stream, runs, true);
  const Box& char_box = page.blocks.at(0).lines.at(0).spans.at(0).chars.at(0).bbox;
  EXPECT_NEAR(char_box[1], 100 - 0.9 * SIZE, 1e-5);
  EXPECT_NEAR(char_box[3], 100 + 0.3 * SIZE, 1e-5);
}

TEST(TextTrace, OneRecordPerRunWithGlyphs) {
  std::vector<qd::pdf::Run> runs = one_run();
  runs.resize(4, runs[0]);
  runs[0].mode = 1;
  runs[0].salpha = 0.25;
  runs[0].ncs = ColorSpace{"DeviceRGB", 3};
  runs[0].ncolor = ColorValue{{0, 1, 0}, false, {}};
  runs[2].alive = false;
  runs[3].fill = 0x336699;
  GlyphRecord extra = glyph(U'x', 300, 300, 0.5, {1, 0}, *runs[0].font, 3);
  extra.extra = true;  // no glyph of its own: does not stretch the run's box
  const std::vector<GlyphEntry> stream{glyph(U'A', 100, 100), ImageMarker{{0, 0, 10, 10}},
                                       glyph(U'C', 100, 140, 0.5, {1, 0}, *runs[0].font, 2),
                                       glyph(U'D', 100, 160, 0.5, {1, 0}, *runs[0].font, 3), extra};
  for (bool hidden : {false, true}) {
    const auto trace = detail::texttrace(stream, runs, hidden);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].seqno, 0);
    EXPECT_EQ(trace[0].type, hidden ? 3 : 1);
    EXPECT_EQ(trace[0].opacity, 0.25);
    EXPECT_EQ(trace[0].color, (std::array<double, 3>{0, 1, 0}));
    EXPECT_EQ(trace[1].seqno, 3);
    EXPECT_EQ(trace[1].type, hidden ? 3 : 0);
    EXPECT_EQ(trace[1].color, (std::array<double, 3>{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}));
    EXPECT_EQ(trace[1].bbox[2], 105);
    EXPECT_EQ(trace[1].font, "Test");
  }
}

TEST(TextRunPairing, SampledFirstGlyphsAgainstObjectBounds) {
  // Ten runs of one glyph each, at x = 10 i on a page whose box starts at
  // (0, 0) and is 800 high: in user space each origin is (10 i, 700).
  std::vector<GlyphEntry> stream;
  for (int i = 0; i < 10; ++i) {
    GlyphRecord g = glyph(U'A', 10.0 * i, 100);
    g.run = i;
    stream.emplace_back(g);
  }
  const Box page_box{0, 0, 600, 800};
  auto around = [](std::size_t i) { return Box{10.0 * static_cast<double>(i), 695, 10.0 * i + 5, 705}; };
  struct Case {
    const char* name;
    std::size_t runs, objects;
    std::vector<std::size_t> misplaced, boundless;
    bool holds;
  };
  const Case cases[] = {
      {"all_in_place", 10, 10, {}, {}, true},
      {"one_more_object", 10, 11, {}, {}, false},
      {"one_misplaced_is_tolerated", 10, 10, {4}, {}, true},
      {"two_misplaced_of_ten_is_not", 10, 10, {4, 7}, {}, false},
      {"objects_without_bounds_are_passed_over", 10, 10, {4, 7}, {4, 7}, true},
      {"a_single_sample_may_be_wrong", 10, 10, {4}, {0, 1, 2, 3, 5, 6, 7, 8, 9}, true},
  };
  for (const Case& c : cases) {
    auto bounds = [&](std::size_t i) -> std::optional<Box> {
      if (std::find(c.boundless.begin(), c.boundless.end(), i) != c.boundless.end()) return std::nullopt;
      if (std::find(c.misplaced.begin(), c.misplaced.end(), i) != c.misplaced.end()) return Box{400, 0, 450, 20};
      return around(i);
    };
    EXPECT_EQ(detail::runs_match_objects(stream, c.runs, c.objects, bounds, page_box), c.holds) << c.name;
  }
  // Within 2 + 2 x size points of the bounds still counts as inside.
  auto near = [&](std::size_t i) -> std::optional<Box> {
    Box b = around(i);
    b[0] += 21.9;
    return b;
  };
  EXPECT_TRUE(detail::runs_match_objects(stream, 10, 10, near, page_box));
  auto far = [&](std::size_t i) -> std::optional<Box> {
    Box b = around(i);
    b[0] += 22.1;
    return b;
  };
  EXPECT_FALSE(detail::runs_match_objects(stream, 10, 10, far, page_box));
}

}  // namespace
}  // namespace qd::pdf
