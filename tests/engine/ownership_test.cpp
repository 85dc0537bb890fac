// Who paints each line: the text itself, outlines under an invisible layer, a
// scan under a hidden layer, or nothing; and what settling a page does with it.
#include "engine/ownership.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/background.h"
#include "engine/extraction.h"
#include "engine/rtl.h"
#include "support/collected_log.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

using qd::pdf::Page;
using qd::pdf::Rect;
using qd::test::make_page_pdf;
using qd::test::MiniPage;
using qd::test::open_pdf_bytes;

// "Hello" at 24 pt, baseline at page y 92, x from 72 to about 127.
const std::string INVISIBLE_HELLO = "BT 3 Tr /F1 24 Tf 72 700 Td (Hello) Tj ET\n";
// Filled bars on each letter of INVISIBLE_HELLO (H from 72 to 89.3, e to
// 102.7, l to 108, l to 113.3, o to 126.7); the first is the largest.
const std::string H_OUTLINE = "0.6 0.2 0.2 rg 74 700 13 16 re f ";
// Four bars in one fill, 0.2 0.4 0.6, which packs to 0x336699: the e and o are 12 pt tall, each l
// 16 pt; none covers as much as the 13 by 16 H bar.
const std::string ELLO_OUTLINES =
    "0.2 0.4 0.6 rg 91 700 10 12 re f 104 700 2 16 re f 109.5 700 2 16 re f 114.5 700 11 12 re f\n";
// Five filled paths in all, so settling a page built on them is expected to report five outline
// paths taken off.
const std::string OUTLINES = H_OUTLINE + ELLO_OUTLINES;
// The H bar's fill 0.6 0.2 0.2 packed: 0.6 * 255 = 153 = 0x99 and 0.2 * 255 = 51 = 0x33.
constexpr std::uint32_t LARGEST_OUTLINE_FILL = 0x993333;

// Builds a one-span line whose span box is the line box, so a test can hand the engine any text,
// font, reported colour and slant without extracting a page.
LinePtr make_line(const Box& box, const std::string& text = "Hello", const std::string& font = "Helvetica",
                  std::uint32_t color = 0, double angle = 0) {
  auto line = std::make_shared<Line>();
  line->bbox = box;
  // The angle is in degrees and the y part is negated because page y grows downward; angle 0 gives
  // direction (1, 0), and 0.5 degrees gives a small nonzero y part that the settling tests use to
  // turn a line.
  line->direction = {std::cos(angle * std::numbers::pi / 180), -std::sin(angle * std::numbers::pi / 180)};
  Span span;
  span.text = text;
  span.bbox = box;
  span.font = font;
  span.color = color;
  line->spans.push_back(span);
  return line;
}

// Page number 1 is what the progress messages print as "page 1"; the lines are moved in, and
// settle_text later rewrites pm.lines and pm.scan_lines.
PageModel model_of(std::vector<LinePtr> lines) {
  PageModel pm;
  pm.number = 1;
  pm.width = 612;
  pm.height = 792;
  pm.lines = std::move(lines);
  return pm;
}

// The box of the page's first text run, as the trace gives it.
Box first_run_box(const std::string& pdf) { return open_pdf_bytes(pdf)->page(0)->get_texttrace().at(0).bbox; }

// Renders the whole page again on each call, so it shows the page as it is after any removal; at
// 72 dpi one pixel is one point, and x and y are truncated to whole pixels, three bytes per pixel,
// rows stride apart.
std::array<std::uint8_t, 3> pixel_at(Page& page, double x, double y) {
  const qd::pdf::Pixmap pm = page.get_pixmap(72);
  const auto* p = &pm.samples[static_cast<std::size_t>(static_cast<int>(y) * pm.stride + static_cast<int>(x) * 3)];
  return {p[0], p[1], p[2]};
}

// The colour of a page render where nothing is painted, used to tell whether a path was taken off.
const std::array<std::uint8_t, 3> WHITE{255, 255, 255};

// Pristine and work copies of one PDF, settled as the converter does.
struct Settled {
  // The two documents are opened from the same bytes on their own, so removing art from the work
  // copy leaves the pristine one unchanged; being declared before the pages, they are destroyed
  // after them.
  std::unique_ptr<qd::pdf::Document> pristine_doc, work_doc;
  std::shared_ptr<Page> pristine, work;
  Ownership own;
  std::string out, err;

  // The page model is taken by reference because settle_text rewrites its line lists; progress and
  // warning text are captured so tests can compare them whole.
  Settled(const std::string& pdf, PageModel& pm)
      : pristine_doc(open_pdf_bytes(pdf)), work_doc(open_pdf_bytes(pdf)) {
    pristine = pristine_doc->page(0);
    work = work_doc->page(0);
    qd::test::CollectedLog log;
    own = settle_text(*pristine, *work, pm, log.sink);
    out = log.progress;
    err = log.warnings;
  }
};

// Halves round to even: 127.5 gives 128, 128.5 gives 128 and 0.5 gives 0, hence 0x808000; 300
// clamps to 255, -4 to 0, and 254.6 rounds to 255.
TEST(Colours, PackingRoundsHalvesToEvenAndClamps) {
  struct Case {
    double r, g, b;
    std::uint32_t packed;
  } cases[] = {
      {255, 0, 0, 0xFF0000}, {127.5, 128.5, 0.5, 0x808000}, {300, -4, 254.6, 0xFF00FF}, {0.2 * 255, 0.4 * 255, 0.6 * 255, 0x336699},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::rgb_int(c.r, c.g, c.b), c.packed) << c.r << " " << c.g << " " << c.b;
  EXPECT_EQ(rgb_from_int(0x336699), (std::array<int, 3>{0x33, 0x66, 0x99}));
  // The distance sums the absolute channel gaps: 255 for red, 255 for green, and 255 - 128 = 127
  // for blue.
  EXPECT_EQ(detail::colour_distance(0xFFFFFF, 0x000080), 255 + 255 + 127);
}

// In these cases 3000 pt at 144 dpi and 12000 pt at 36 dpi both come to 6000 pixels along the long
// side, 20000 pt stays at the 36 dpi floor, a zero-size page keeps the request, and 149.9 is
// truncated to 149.
TEST(Resolution, LongPagesAreRenderedCoarserDownToAFloor) {
  struct Case {
    double requested, width, height;
    int dpi;
  } cases[] = {
      {150, 612, 792, 150},  {150, 3000, 800, 144}, {150, 800, 12000, 36},
      {150, 20000, 10, 36},  {150, 0, 0, 150},      {149.9, 612, 792, 149},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::own_resolution(c.requested, c.width, c.height), c.dpi) << c.width << " x " << c.height;
  }
}

// A window is x0, x1, y0, y1 in pixels with ends exclusive: 100 to 200 at scale 1 gives 99 to 202,
// one pixel before the first and one past the last, and the 300 by 400 render clips the last case
// to 300 and 400.
TEST(PixelWindow, ReachesOnePixelBeforeAndOneBeyondTheLastAndIsCutToTheRender) {
  struct Case {
    Rect box;
    double scale;
    detail::PixelWindow window;
  } cases[] = {
      {{100, 100, 200, 120}, 1, {99, 202, 99, 122}},
      {{100.7, 100.2, 199.9, 119.99}, 1, {99, 201, 99, 121}},
      {{10, 10, 20, 20}, 2, {19, 42, 19, 42}},
      {{-0.5, -0.5, 5, 5}, 1, {0, 7, 0, 7}},
      {{290, 390, 400, 500}, 1, {289, 300, 389, 400}},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::pixel_window(c.box, c.scale, 300, 400), c.window) << c.box;
  // A box wholly left of or right of the render leaves no window at all.
  EXPECT_TRUE(detail::pixel_window({-50, 10, -10, 20}, 1, 300, 400).empty());
  EXPECT_TRUE(detail::pixel_window({320, 10, 400, 20}, 1, 300, 400).empty());
}

// Sorted 1, 2, 3, 4 at q 0.6 sits at position 0.6 * 3 = 1.8, between 2 and 3, giving 2.8; one
// outlier among four 9s does not move the 60th percentile.
TEST(Statistics, PercentileInterpolatesAndMedianTruncates) {
  using V = std::vector<std::uint8_t>;
  struct Case {
    V values;
    double q;
    double value;
  } cases[] = {
      {{4, 1, 3, 2}, 0.6, 2.8}, {{10}, 0.6, 10}, {{1, 2}, 0.6, 1.6}, {{9, 9, 200, 9, 9}, 0.6, 9}, {{0, 255}, 1.0, 255},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(detail::percentile(c.values, c.q), c.value) << c.values.size();
  EXPECT_EQ(detail::median(V{5, 1, 3}), 3);
  // The median of 0 and 255 is 127.5 and of 7 and 8 is 7.5, both truncated; an empty sample
  // throws.
  EXPECT_EQ(detail::median(V{0, 255}), 127);
  EXPECT_EQ(detail::median(V{7, 200, 8, 1}), 7);
  EXPECT_THROW(detail::percentile(V{}, 0.6), std::invalid_argument);
}

// A 6 x 4 white raster whose first `inked` pixels, in row order, the text painted.
struct Raster {
  // a is the render with the text and b the one without; both start white, and the stride of 18 is
  // six pixels of three bytes.
  std::vector<std::uint8_t> a, b;
  Raster(int inked, std::array<std::uint8_t, 3> ink) : a(6 * 4 * 3, 255), b(6 * 4 * 3, 255) {
    for (int i = 0; i < inked; ++i) std::copy(ink.begin(), ink.end(), a.begin() + i * 3);
  }
  qd::pdf::RgbView view(const std::vector<std::uint8_t>& s) const { return {6, 4, 18, s}; }
};

// One or two changed pixels give no measure; from three on, the ink is read from the text render
// and the background from the other.
TEST(MeasureInk, NeedsThreeCorePixels) {
  for (int inked : {1, 2, 3, 7}) {
    const Raster r(inked, {200, 0, 0});
    const auto change = detail::change_map(r.view(r.a), r.view(r.b));
    const auto m = detail::measure_ink(r.view(r.a), r.view(r.b), change, {0, 6, 0, 4});
    ASSERT_EQ(m.has_value(), inked >= 3) << inked;
    if (m) {
      EXPECT_EQ(m->ink, 0xC80000u) << inked;
      EXPECT_EQ(m->background, 0xFFFFFFu) << inked;
    }
  }
}

// Pixels 3 to 5 become 180, 180, 255, a weaker change than the pure blue of pixels 0 to 2, and the
// test expects the ink to stay pure blue rather than a blend.
TEST(MeasureInk, FaintEdgesDoNotDiluteTheInk) {
  // Three solid pixels and three anti-aliased ones: only the solid ones reach
  // the 60th percentile of the change.
  Raster r(6, {0, 0, 255});
  for (int i = 3; i < 6; ++i) {
    r.a[i * 3] = 180;
    r.a[i * 3 + 1] = 180;
  }
  const auto change = detail::change_map(r.view(r.a), r.view(r.b));
  const auto m = detail::measure_ink(r.view(r.a), r.view(r.b), change, {0, 6, 0, 4});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ink, 0x0000FFu);
}

// For Type 3 fonts the measured ink is taken whenever it differs from the report, even when faint;
// otherwise 0x050588 lies 5 + 5 + 8 = 18 from the reported 0x000080 and is not taken, 0xEEEEEE
// lies 51 from white and is not taken, and 0xEBEBEB lies 60 from it and is.
TEST(TakesMeasuredColour, OnlyUntrustedReportsThatDiffer) {
  struct Case {
    const char* name;
    std::uint32_t reported;
    bool type3;
    detail::InkMeasure measure;
    bool recolour;
  } cases[] = {
      {"Type 3 reported black, red ink", 0x000000, true, {0xFF0000, 0xFFFFFF}, true},
      {"Type 3 already right", 0xFF0000, true, {0xFF0000, 0xFFFFFF}, false},
      {"Type 3 faint ink is still taken", 0x000000, true, {0xF0F0F0, 0xFFFFFF}, true},
      {"white reported on white, dark blue ink", 0xFFFFFF, false, {0x000080, 0xFFFFFF}, true},
      {"dark blue reported, measure slightly off", 0x000080, false, {0x050588, 0xFFFFFF}, false},
      {"white reported, ink as faint as the paper", 0xFFFFFF, false, {0xEEEEEE, 0xFFFFFF}, false},
      {"gap of exactly 60 is distinct", 0xFFFFFF, false, {0xEBEBEB, 0xFFFFFF}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::takes_measured_colour(c.reported, c.type3, c.measure), c.recolour) << c.name;
  }
}

// The result is one flag per line, true for text that reads as words: "a-b-c-d" has four letters
// among seven characters, "ab-c" three among four; empty, blank and punctuation-only text is never
// trusted, and any script or numeric character counts.
TEST(ReadsLikeArt, OnlyLegibleText) {
  struct Case {
    const char* text;
    bool trusted;
  } cases[] = {
      {"Hello world", true},  {"", false},          {"   ", false},   {"مرحبا", true},
      {"Total 42 مرحبا", true}, {"a-b-c-d", false}, {"ab-c", true},    {"a b - -", false},
      {"x½Ⅻ.", true},         {"Ünïcödé", true},    {"...", false},  {"日本語", true},
  };
  std::vector<LinePtr> lines;
  for (const Case& c : cases) lines.push_back(make_line({0, 0, 10, 10}, c.text));
  const std::vector<bool> trusted = detail::reads_like_art(lines);
  ASSERT_EQ(trusted.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(trusted[i], cases[i].trusted) << cases[i].text;
}

// One line at 20 pt: glyph boxes one em tall, outlines inside them.
detail::HiddenGlyph glyph(double x0, double x1, char32_t c = U'a') { return {Rect(x0, 0, x1, 20), c}; }
// A glyph record with no width at x, as marks and ligature parts are given.
detail::HiddenGlyph at_point(double x, char32_t c) { return glyph(x, x, c); }
// Ink from 4 to 16 inside a glyph box 0 to 20 tall.
Rect outline(double x0, double x1) { return Rect(x0, 4, x1, 16); }

// At 20 pt a tenth of an em is 2, so ink 1.9 past the box passes and 2.1 fails; a thin glyph needs
// ink between 1.4 and 1.6 wide to pass; spaces must stay empty, and each hidden glyph needs ink
// while no outline may lie beyond the word.
TEST(GlyphsMatchOutlines, EachWayOutlinesAndHiddenGlyphsDifferAndWhatRefuses) {
  using G = detail::HiddenGlyph;
  struct Case {
    const char* name;
    std::vector<G> glyphs;
    std::vector<Rect> outlines;
    bool matches;
    bool vertical = false;
  } cases[] = {
      {"an outline inside each glyph box", {glyph(0, 10), glyph(10, 20)}, {outline(1, 9), outline(11, 19)}, true},
      {"side bearings: ink past the box by less than a tenth of an em",
       {glyph(0, 10), glyph(10, 20)}, {outline(-1.9, 9), outline(11, 21.9)}, true},
      {"ink past the box by more", {glyph(0, 10), glyph(10, 20)}, {outline(-2.1, 9), outline(11, 19)}, false},
      {"a ligature drawn as one outline", {glyph(0, 6, U'f'), glyph(6, 10, U'i')}, {outline(0.5, 9.5)}, true},
      {"lam-alef: the alef a record of no width at the lam's edge",
       {glyph(10, 20, U'ل'), at_point(10, U'ا')}, {outline(9.5, 19.5)}, true},
      {"a mark without advance standing in the space after its base",
       {glyph(0, 5, U'ت'), glyph(5, 10, U' '), at_point(8, U'\u064E'), glyph(10, 20, U'ب')},
       {outline(1, 4.5), outline(10.5, 19.5)}, true},
      {"a mark does not account for ink in a space",
       {glyph(0, 5, U'ت'), glyph(5, 10, U' '), at_point(8, U'\u064E'), glyph(10, 20, U'ب')},
       {outline(1, 4.5), outline(6, 9), outline(10.5, 19.5)}, false},
      {"a replacement-text cluster at one point owns the gap it stands in",
       {glyph(0, 8, U'ع'), at_point(10.5, U'ز'), at_point(10.5, U'\u0651'), glyph(10.5, 13, U' '),
        glyph(13, 20, U'و')},
       {outline(0.5, 7.5), outline(8.2, 12.5), outline(13.5, 19.5)}, true},
      {"a cluster standing in a gap where nothing is drawn",
       {glyph(0, 8, U'ع'), at_point(10.5, U'ز'), glyph(13, 20, U'و')}, {outline(0.5, 7.5), outline(13.5, 19.5)},
       false},
      {"glyph boxes wider than their advances overlap",
       {glyph(0, 12), glyph(8, 20)}, {outline(1, 7), outline(9, 19)}, true},
      {"a thin glyph in a wide box", {glyph(0, 10, U'ا')}, {outline(4, 5.6)}, true},
      {"a glyph with almost no ink under it", {glyph(0, 10, U'ا')}, {outline(4, 5.4)}, false},
      {"an outline where the hidden text has a space",
       {glyph(0, 10), glyph(10, 15, U' '), glyph(15, 20)}, {outline(1, 9), outline(11, 14), outline(16, 19)}, false},
      {"a hidden glyph nothing is drawn for", {glyph(0, 10), glyph(10, 20)}, {outline(1, 9)}, false},
      {"outlines running on past the hidden word",
       {glyph(0, 10), glyph(10, 20)}, {outline(1, 9), outline(11, 19), outline(21, 29)}, false},
      {"a baseline running down the page",
       {{Rect(0, 0, 20, 10), U'a'}, {Rect(0, 10, 20, 20), U'b'}}, {Rect(4, 1, 16, 9), Rect(4, 11, 16, 19)}, true,
       true},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::size_t>> owners(c.outlines.size(), std::vector<std::size_t>{0});
    std::vector<std::vector<std::size_t>> owned(1);
    for (std::size_t d = 0; d < c.outlines.size(); ++d) owned[0].push_back(d);
    // Each LineGlyphs carries the glyphs, the 20 pt size that sets the tolerances, and whether the
    // baseline runs down the page.
    const std::vector<bool> got =
        detail::glyphs_match_outlines({detail::LineGlyphs{c.glyphs, 20.0, c.vertical}}, c.outlines, owners, owned);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.matches) << c.name;
  }
}

// Outline 1 spans x 11 to 29, the last glyph of one line and the first of the next, and both lines
// list it.
TEST(GlyphsMatchOutlines, AnOutlineSharedByTwoLinesLiesOnTheGlyphsOfEither) {
  // One outline over the end of one fragment and the start of the next.
  const std::vector<Rect> outlines{outline(1, 9), outline(11, 29), outline(31, 39)};
  const std::vector<std::vector<std::size_t>> owners{{0}, {0, 1}, {1}};
  const std::vector<std::vector<std::size_t>> owned{{0, 1}, {1, 2}};
  const std::vector<bool> got = detail::glyphs_match_outlines(
      {detail::LineGlyphs{{glyph(0, 10), glyph(10, 20)}, 20.0}, detail::LineGlyphs{{glyph(20, 30), glyph(30, 40)}, 20.0}},
      outlines, owners, owned);
  EXPECT_EQ(got, (std::vector<bool>{true, true}));
}

// accepted is rewritten in place, and the return has one flag per outline telling whether it may
// be removed.
TEST(SettleSharedOutlines, AnOutlineGoesOnlyWithEveryOwnerAndARefusalSpreads) {
  using Indices = std::vector<std::vector<std::size_t>>;
  struct Case {
    const char* name;
    Indices owners;  // per outline
    Indices owned;   // per line
    std::vector<bool> accepted;
    std::vector<bool> accepted_after;
    std::vector<bool> removable;
  };
  const std::vector<Case> cases = {
      {"one_line_one_outline", {{0}}, {{0}}, {true}, {true}, {true}},
      {"a_refused_line_keeps_its_outline", {{0}}, {{0}}, {false}, {false}, {false}},
      {"shared_with_a_refused_line", {{0, 1}}, {{0}, {0}}, {true, false}, {false, false}, {false}},
      {"shared_by_accepted_lines", {{0, 1}, {1}}, {{0}, {0, 1}}, {true, true}, {true, true}, {true, true}},
      // Line 2 refuses B, so line 1 is refused, so A stays and line 0 is refused.
      {"a_refusal_runs_along_a_chain",
       {{0, 1}, {1, 2}},
       {{0}, {0, 1}, {1}},
       {true, true, false},
       {false, false, false},
       {false, false}},
      {"an_outline_nobody_owns_stays", {{}, {0}}, {{1}}, {true}, {true}, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> accepted = c.accepted;
    EXPECT_EQ(detail::settle_shared_outlines(c.owners, c.owned, accepted), c.removable);
    EXPECT_EQ(accepted, c.accepted_after);
  }
}

// The document is closed before the call, so the empty case can only pass if nothing is rendered
// when there are no lines.
TEST(AnalyseOwnership, NoLinesRendersNothing) {
  // A closed document cannot render, so any render would throw.
  auto doc = open_pdf_bytes(make_page_pdf(INVISIBLE_HELLO));
  auto page = doc->page(0);
  doc->close();
  const Ownership own = analyse_ownership(*page, *page, {}, standard_streams());
  EXPECT_TRUE(own.visible.empty() && own.outlined.empty() && own.scan.empty() && own.hidden.empty());
  EXPECT_TRUE(own.art.empty());
  EXPECT_EQ(own.kept_art, 0);
  // The same page serves as pristine and work copy; with one line the call must render and so
  // throws on the closed document.
  EXPECT_THROW(analyse_ownership(*page, *page, {make_line({72, 70, 127, 98})}, standard_streams()), std::exception)
      << "with lines it does render";
}

// The pristine page is 612 by 792 and the work page 595 by 842, so the renders cannot be compared;
// every line, even one off the page, is kept visible and none is recoloured, even in a Type 3
// font.
TEST(AnalyseOwnership, RendersOfDifferentSizesMakeEveryLineVisible) {
  auto pristine = open_pdf_bytes(make_page_pdf("BT 1 0 0 rg /F1 24 Tf 72 700 Td (Hello) Tj ET"));
  auto work = open_pdf_bytes(qd::test::make_pdf({MiniPage{595, 842}}));
  const LinePtr on_text = make_line({72, 70, 127, 98}, "Hello", "Type3 (9 0 R)");
  const LinePtr off_page = make_line({-80, -40, -10, -20});
  const Ownership own = analyse_ownership(*pristine->page(0), *work->page(0), {on_text, off_page}, standard_streams());
  EXPECT_EQ(own.visible, (std::vector<LinePtr>{on_text, off_page}));
  EXPECT_EQ(own.recoloured, 0);
  EXPECT_EQ(on_text->spans[0].color, 0u);
}

// An expected colour of 0xFFFFFFFF means no exact colour is checked: the measured one need only
// lie within 3 of 0x000080, since rendering blurs it.
TEST(AnalyseOwnership, VisibleTextAndItsMeasuredColour) {
  struct Case {
    const char* name;
    const char* fill;  // the colour the text is painted in
    const char* font;  // as the text layer reports it
    std::uint32_t reported;
    std::uint32_t expected;  // 0xFFFFFFFF: near dark blue
    int recoloured;
  } cases[] = {
      {"black text reported black", "0 g", "Helvetica", 0x000000, 0x000000, 0},
      {"red Type 3 text reported black", "1 0 0 rg", "Type3 (9 0 R)", 0x000000, 0xFF0000, 1},
      {"red Type 3 text reported red", "1 0 0 rg", "Type3", 0xFF0000, 0xFF0000, 0},
      {"red text reported black", "1 0 0 rg", "Helvetica", 0x000000, 0x000000, 0},
      {"dark blue text reported white", "0 0 0.5 rg", "Helvetica", 0xFFFFFF, 0xFFFFFFFF, 1},
      {"dark blue text reported nearly so", "0 0 0.5 rg", "Helvetica", 0x000070, 0x000070, 0},
  };
  for (const Case& c : cases) {
    const std::string pdf = make_page_pdf(std::string("BT ") + c.fill + " /F1 24 Tf 72 700 Td (Hello) Tj ET");
    auto pristine = open_pdf_bytes(pdf);
    auto work = open_pdf_bytes(pdf);
    // The work copy goes through remove_all_text, required to return 0, so the two renders differ
    // where the text painted.
    ASSERT_EQ(remove_all_text(*work->page(0)), 0);
    const LinePtr line = make_line(first_run_box(pdf), "Hello", c.font, c.reported);
    const Ownership own = analyse_ownership(*pristine->page(0), *work->page(0), {line}, standard_streams());
    EXPECT_EQ(own.visible, std::vector<LinePtr>{line}) << c.name;
    EXPECT_EQ(own.recoloured, c.recoloured) << c.name;
    if (c.expected == 0xFFFFFFFF) {
      EXPECT_LE(detail::colour_distance(line->spans[0].color, 0x000080), 3) << c.name;
    } else {
      EXPECT_EQ(line->spans[0].color, c.expected) << c.name;
    }
  }
}

// For each rotation the text box from the trace must still window the right pixels of the
// displayed render, so the line is found visible.
TEST(AnalyseOwnership, TurnedPagesWindowTheDisplayedRender) {
  for (int rotate : {0, 90, 180, 270}) {
    const std::string pdf =
        qd::test::make_pdf({MiniPage{612, 792, rotate, "BT /F1 24 Tf 72 700 Td (Hello world) Tj ET"}});
    auto pristine = open_pdf_bytes(pdf);
    auto work = open_pdf_bytes(pdf);
    ASSERT_EQ(remove_all_text(*work->page(0)), 0);
    const LinePtr line = make_line(first_run_box(pdf));
    const Ownership own = analyse_ownership(*pristine->page(0), *work->page(0), {line}, standard_streams());
    EXPECT_EQ(own.visible.size(), 1u) << "rotate " << rotate;
  }
}

// The panel spans x 40 to 440 and page y 32 to 132, much wider than the word; the test expects it
// kept while the five letter bars go.
TEST(SettleText, InvisibleLatinTextOverOutlinesBecomesEditable) {
  // The panel behind the word is filled too, but most of it lies beyond the line.
  const std::string pdf = make_page_pdf("0.8 0.9 1 rg 40 660 400 100 re f\n" + OUTLINES + INVISIBLE_HELLO);
  auto doc = open_pdf_bytes(pdf);
  PageModel pm = extract_page(*doc->page(0), standard_streams());
  ASSERT_EQ(pm.lines.size(), 1u);
  const LinePtr line = pm.lines[0];

  Settled s(pdf, pm);
  EXPECT_EQ(s.own.outlined, std::vector<LinePtr>{line});
  EXPECT_EQ(pm.lines, std::vector<LinePtr>{line});
  ASSERT_EQ(s.own.art.size(), 5u);
  // The line takes the fill of the H bar, the largest of its five outlines.
  EXPECT_EQ(line->spans.at(0).color, LARGEST_OUTLINE_FILL) << "the fill of the largest outline";
  EXPECT_EQ(s.out,
            "    page 1: 1 line(s) drawn as outlines over an invisible text layer -> editable text (5 outline "
            "path(s) replaced, so nothing prints twice)\n");
  EXPECT_EQ(s.err, "");
  // Pixel 300, 100 lies in the panel but far right of the word, so it shows the panel in both
  // copies.
  const auto panel = pixel_at(*s.work, 300, 100);
  EXPECT_EQ(panel, pixel_at(*s.pristine, 300, 100)) << "the panel stays";
  EXPECT_NE(panel, WHITE);
  // At page y 85 both x 75 (the H bar) and x 115 (the o bar) lie inside bars; with those removed
  // the panel shows through.
  for (double x : {75.0, 115.0}) EXPECT_EQ(pixel_at(*s.work, x, 85), panel) << "outline at " << x << " taken off";
  EXPECT_NE(pixel_at(*s.pristine, 75, 85), panel) << "the pristine page keeps it";
}

// The box comes from the trace, and the reported colour 0x123456 shows whether a refused line was
// recoloured.
TEST(SettleText, UntrustedHiddenTextKeepsItsOutlines) {
  const std::string pdf = make_page_pdf(OUTLINES + INVISIBLE_HELLO);
  const Box box = first_run_box(pdf);
  struct Case {
    const char* name;
    std::string text;
    double angle;
    bool outlined;
  } cases[] = {
      {"legible Latin", "Hello", 0, true},
      {"less than 60% letters and digits", "H.-.-", 0, false},
      {"turned by half a degree", "Hello", 0.5, false},
      {"turned by a little less", "Hello", -0.49, true},
  };
  for (const Case& c : cases) {
    // Angles of 0.5 and -0.49 degrees lie just either side of the limit the cases set for an
    // upright line.
    const LinePtr line = make_line(box, c.text, "Helvetica", 0x123456, c.angle);
    PageModel pm = model_of({line});
    Settled s(pdf, pm);
    EXPECT_EQ(s.own.outlined.size(), c.outlined ? 1u : 0u) << c.name;
    EXPECT_EQ(s.own.kept_art, c.outlined ? 0 : 1) << c.name;
    EXPECT_TRUE(s.own.hidden.empty() && s.own.scan.empty() && s.own.visible.empty()) << c.name;
    // A refused line leaves pm.lines too, and is counted in kept_art rather than in any list.
    EXPECT_EQ(pm.lines.size(), c.outlined ? 1u : 0u) << c.name;
    EXPECT_EQ(s.own.art.size(), c.outlined ? 5u : 0u) << c.name;
    // With no panel behind, a removed H bar leaves pixel 75, 85 white.
    EXPECT_EQ(pixel_at(*s.work, 75, 85) == WHITE, c.outlined) << c.name << ": outline taken off";
    if (!c.outlined) {
      EXPECT_EQ(line->spans[0].color, 0x123456u) << c.name;
      EXPECT_EQ(s.out,
                "    page 1: 1 outline run(s) kept as artwork - their hidden text does not match what the "
                "outlines show\n")
          << c.name;
    }
  }
}

// In the gap case the hidden text resumes at 72 + 30.67 = 102.67, past the e bar at 91 to 101, so
// the e is drawn where the hidden text has none.
TEST(SettleText, HiddenTextThatIsNotWhatTheOutlinesShowKeepsThem) {
  struct Case {
    const char* name;
    std::string outlines;
    std::string hidden;
    bool outlined;
  } cases[] = {
      {"an outline on every letter", OUTLINES, INVISIBLE_HELLO, true},
      {"no outline for the H", ELLO_OUTLINES, INVISIBLE_HELLO, false},
      {"the e drawn where the hidden text has a gap", OUTLINES,
       "BT 3 Tr /F1 24 Tf 72 700 Td (H) Tj 30.67 0 Td (llo) Tj ET\n", false},
      // Arabic tails and marks reach beyond the box the font's ascent and
      // descent give the line.
      {"a tail half an em below the baseline", H_OUTLINE + "0.2 0.4 0.6 rg 91 700 10 12 re f 104 688 2 28 re f "
                                                            "109.5 700 2 16 re f 114.5 700 11 12 re f\n",
       INVISIBLE_HELLO, true},
  };
  // In the tail case one l bar runs from page y 76 down to 104, 12 pt below the baseline at 92,
  // half a 24 pt em, and the line is still accepted.
  for (const Case& c : cases) {
    const std::string pdf = make_page_pdf(c.outlines + c.hidden);
    auto doc = open_pdf_bytes(pdf);
    PageModel pm = extract_page(*doc->page(0), standard_streams());
    ASSERT_EQ(pm.lines.size(), 1u) << c.name;
    Settled s(pdf, pm);
    EXPECT_EQ(s.own.outlined.size(), c.outlined ? 1u : 0u) << c.name;
    EXPECT_EQ(s.own.kept_art, c.outlined ? 0 : 1) << c.name;
    EXPECT_EQ(pixel_at(*s.work, 115, 85) == WHITE, c.outlined) << c.name << ": the outlines stay unless owned";
  }
}

// The panel spans x 70 to 130 and page y 52 to 112, 60 pt tall against the 16 pt letters, so it is
// not counted as a glyph's outline.
TEST(SettleText, APanelAsTallAsTwoLinesBehindTheWordIsNotItsOutline) {
  // Within the reach of the line's tails, but twice as tall as any glyph.
  const std::string pdf = make_page_pdf("0.8 0.9 1 rg 70 680 60 60 re f\n" + OUTLINES + INVISIBLE_HELLO);
  auto doc = open_pdf_bytes(pdf);
  PageModel pm = extract_page(*doc->page(0), standard_streams());
  ASSERT_EQ(pm.lines.size(), 1u);
  Settled s(pdf, pm);
  EXPECT_EQ(s.own.outlined.size(), 1u);
  EXPECT_EQ(s.own.art.size(), 5u) << "the letters' outlines only";
  // x 128 lies past the o bar's end at 125.5 but inside the panel.
  const auto panel = pixel_at(*s.work, 128, 100);
  EXPECT_NE(panel, WHITE) << "the panel stays";
  EXPECT_EQ(pixel_at(*s.work, 75, 85), panel) << "the H taken off";
}

// The single bar runs x 74 to 118, split at 96 between two lines; when the right line reads "-.",
// with no letters, it is refused and so is the left one that shares the bar.
TEST(SettleText, SharedOutlinesGoOnlyWhenEveryOwnerIsTrusted) {
  // One wide outline under both halves of the word.
  const std::string pdf = make_page_pdf("0 g 74 700 44 16 re f\n" + INVISIBLE_HELLO);
  const Box box = first_run_box(pdf);
  const double middle = 96;
  for (const bool second_trusted : {true, false}) {
    const LinePtr left = make_line({box[0], box[1], middle, box[3]}, "Hel");
    const LinePtr right = make_line({middle, box[1], box[2], box[3]}, second_trusted ? "lo" : "-.");
    PageModel pm = model_of({left, right});
    Settled s(pdf, pm);
    if (second_trusted) {
      EXPECT_EQ(s.own.outlined, (std::vector<LinePtr>{left, right}));
      EXPECT_EQ(s.own.art.size(), 1u);
    } else {
      EXPECT_TRUE(s.own.outlined.empty());
      // Both refused lines count in kept_art and leave pm.lines; the bar stays painted at x 100.
      EXPECT_EQ(s.own.kept_art, 2);
      EXPECT_TRUE(s.own.art.empty());
      EXPECT_TRUE(pm.lines.empty());
      EXPECT_NE(pixel_at(*s.work, 100, 85), WHITE) << "the outline stays in the picture";
    }
  }
}

// White text painted before the outlines is covered as invisible text would be; only a Type 3 font
// lets it claim them, and stroked rectangles never do.
TEST(SettleText, OnlyFilledOutlinesUnderInvisibleOrType3TextAreClaimed) {
  // White text painted under the outlines shows nothing, just as invisible text does.
  const std::string white_under = "BT 1 g /F1 24 Tf 72 700 Td (Hello) Tj ET\n" + OUTLINES;
  // Each rectangle is stroked 1 pt wide, not filled, the first at x 74.
  const std::string stroked = "0 G 1 w 74 700 3 16 re S 84 700 3 16 re S 104 700 10 16 re S\n" + INVISIBLE_HELLO;
  struct Case {
    const char* name;
    std::string pdf;
    const char* font;
    bool outlined;
  } cases[] = {
      {"invisible text over fills", make_page_pdf(OUTLINES + INVISIBLE_HELLO), "Helvetica", true},
      {"invisible text over strokes", make_page_pdf(stroked), "Helvetica", false},
      {"white text under the outlines", make_page_pdf(white_under), "Helvetica", false},
      {"the same in a Type 3 font", make_page_pdf(white_under), "Type3 (9 0 R)", true},
  };
  for (const Case& c : cases) {
    const LinePtr line = make_line(first_run_box(c.pdf), "Hello", c.font);
    PageModel pm = model_of({line});
    Settled s(c.pdf, pm);
    EXPECT_EQ(s.own.outlined.size(), c.outlined ? 1u : 0u) << c.name;
    // Lines not taken as outlined go to hidden here, not to kept_art.
    EXPECT_EQ(s.own.hidden.size(), c.outlined ? 0u : 1u) << c.name;
    EXPECT_EQ(s.own.kept_art, 0) << c.name;
    if (!c.outlined) {
      EXPECT_TRUE(s.own.art.empty()) << c.name;
      EXPECT_EQ(s.out, "      dropped 1 hidden text run(s) (painted over in the original)\n") << c.name;
      EXPECT_NE(pixel_at(*s.work, 74, 85), WHITE) << c.name << ": the artwork stays";
    }
  }
}

// The image data is twelve identical bytes, the 2 by 2 by 3 samples the dictionary asks for.
TEST(SettleText, HiddenTextOnAnImageIsAScanLayer) {
  // An image over page x 50 to 350, y 92 to 292, and another reaching off the
  // page's left edge over y 392 to 492; the hidden text lies on the first.
  const std::string image = qd::test::stream_object(
      std::string(12, '\x60'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8");
  // The first cm places the image at x 50 to 350 and page y 92 to 292, the second at x -150 to 50
  // and page y 392 to 492.
  const std::string pdf = make_page_pdf(
      "q 300 0 0 200 50 500 cm /Im0 Do Q q 200 0 0 100 -150 300 cm /Im0 Do Q\n"
      "BT 3 Tr /F1 24 Tf 100 600 Td (Scanned) Tj ET\n",
      "/XObject << /Im0 5 0 R >>", {image});
  const Box hidden_run = first_run_box(pdf);
  const LinePtr over_hidden_run = make_line(hidden_run, "Scanned");
  const LinePtr inside = make_line({100, 250, 200, 270});
  // mostly_on has 75 of its 100 pt width on the image and half_on only 50, so exactly half is not
  // enough.
  const LinePtr mostly_on = make_line({25, 150, 125, 170});
  const LinePtr half_on = make_line({0, 150, 100, 170});
  // off_page_on_image lies on the part of the second image beyond the page's left edge; off_page
  // and below lie on no image.
  const LinePtr off_page_on_image = make_line({-100, 400, -10, 420});
  const LinePtr off_page = make_line({-100, 600, -10, 620});
  const LinePtr below = make_line({100, 700, 200, 720});
  PageModel pm = model_of({over_hidden_run, inside, mostly_on, half_on, off_page_on_image, off_page, below});
  Settled s(pdf, pm);
  // Lines searched for outlines in vain come after the others.
  const std::vector<LinePtr> scan{inside, mostly_on, off_page_on_image, over_hidden_run};
  EXPECT_EQ(s.own.scan, scan);
  EXPECT_EQ(s.own.hidden, (std::vector<LinePtr>{half_on, off_page, below}));
  EXPECT_TRUE(pm.lines.empty());
  EXPECT_EQ(pm.scan_lines, scan);
  EXPECT_EQ(s.out,
            "    page 1: 4 line(s) are a scan's hidden text layer -> kept as searchable text, never printed over "
            "the scan\n"
            "      dropped 3 hidden text run(s) (painted over in the original)\n");
}

TEST(SettleText, VisibleLinesStayInOrderAndLogTheirColours) {
  const std::string pdf = make_page_pdf(
      "BT /F1 24 Tf 72 700 Td (Hello) Tj ET BT 1 0 0 rg /F1 24 Tf 72 600 Td (Red) Tj ET\n"
      "BT /F1 24 Tf 72 500 Td (Covered) Tj ET 0 g 60 480 200 60 re f\n");
  auto doc = open_pdf_bytes(pdf);
  PageModel pm = extract_page(*doc->page(0), standard_streams());
  ASSERT_EQ(pm.lines.size(), 3u);
  const std::vector<LinePtr> lines = pm.lines;
  // The red line is reported black in a Type 3 font, so the measured red replaces it; the black
  // rectangle painted over "Covered" makes that line hidden.
  lines[1]->spans.at(0).font = "Type3 (12 0 R)";
  lines[1]->spans.at(0).color = 0;
  Settled s(pdf, pm);
  EXPECT_EQ(pm.lines, (std::vector<LinePtr>{lines[0], lines[1]}));
  EXPECT_EQ(s.own.hidden, std::vector<LinePtr>{lines[2]});
  EXPECT_EQ(lines[1]->spans[0].color, 0xFF0000u);
  EXPECT_EQ(s.out,
            "    page 1: recovered the real colour of 1 run(s)\n"
            "      dropped 1 hidden text run(s) (painted over in the original)\n");
  EXPECT_TRUE(pm.scan_lines.empty());
}

// The bar covers x 100 to 150 and page y 172 to 192, the red dot page y 185 to 187 inside it, and
// the stroke at page y 182 runs x 90 to 300.
TEST(RemoveOwnedArt, TakesOffWhatLiesInsideTheGrownBoxes) {
  // A bar, a dot inside its box, and a long stroke reaching beyond it.
  const std::string pdf = make_page_pdf(
      "0 g 100 600 50 20 re f 1 0 0 rg 120 605 2 2 re f 0 G 90 610 m 300 610 l S\n");
  auto doc = open_pdf_bytes(pdf);
  auto page = doc->page(0);
  const auto drawings = page->get_drawings();
  ASSERT_EQ(drawings.size(), 3u);
  // Only the bar is handed in; the dot, lying within its grown box, is removed along with it,
  // while the stroke reaching past it stays.
  EXPECT_EQ(remove_owned_art(*page, {drawings[0]}, standard_streams()), 1);
  EXPECT_EQ(pixel_at(*page, 105, 180), WHITE);
  EXPECT_EQ(pixel_at(*page, 121, 186), WHITE) << "the smaller path inside goes too";
  EXPECT_NE(pixel_at(*page, 250, 182), WHITE) << "the stroke reaching beyond stays";
  // An empty list removes nothing and returns 0.
  EXPECT_EQ(remove_owned_art(*page, {}, standard_streams()), 0);
}

// Real pages of each kind, and what judging them costs.
TEST(SettleText, CorpusPages) {
  enum class Kind { own_text, outlines, scan };
  struct Case {
    const char* file;
    int page;
    Kind kind;
  } cases[] = {
      {"d03-reportlab-userguide-excerpt.pdf", 1, Kind::own_text},
      {"d12-chromium-arabic-hebrew-brochure.pdf", 0, Kind::own_text},
      {"d14-ps2pdf-type3-fonts.pdf", 0, Kind::own_text},
      {"d19-sqlite-copyright-release-rotate90.pdf", 0, Kind::own_text},
      {"d18-lo-arabic-report-outlines-invisible-text.pdf", 0, Kind::outlines},
      {"d25-chromium-brochure-outlines-invisible-text.pdf", 1, Kind::outlines},
      {"d15-scan-english-ocr-tesseract.pdf", 0, Kind::scan},
  };
  for (const Case& c : cases) {
    const auto file = qd::test::corpus_file(c.file);
    // GTEST_SKIP ends the whole test, so the first missing file skips every case after it too.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
    auto doc = qd::pdf::open(file.string());
    auto work = qd::pdf::open(file.string());
    auto page = doc->page(c.page);
    PageModel pm = extract_page(*page, standard_streams());
    const std::size_t before = pm.lines.size();
    ASSERT_GT(before, 0u) << c.file;
    auto work_page = work->page(c.page);
    qd::test::CollectedLog collected;
    const auto t0 = std::chrono::steady_clock::now();
    const Ownership own = settle_text(*page, *work_page, pm, collected.sink);
    const auto t1 = std::chrono::steady_clock::now();
    std::cout << "      " << c.file << " p" << c.page + 1 << ": " << before << " lines -> visible "
              << own.visible.size() << ", outlined " << own.outlined.size() << ", scan " << own.scan.size()
              << ", hidden " << own.hidden.size() << ", kept_art " << own.kept_art << ", art " << own.art.size()
              << ", recoloured " << own.recoloured << "; "
              << std::chrono::duration<double, std::milli>(t1 - t0).count() << " ms\n";
    // Every extracted line lands in exactly one list or in the kept_art count.
    EXPECT_EQ(own.visible.size() + own.outlined.size() + own.scan.size() + own.hidden.size() +
                  static_cast<std::size_t>(own.kept_art),
              before)
        << c.file << ": every line lands once";
    switch (c.kind) {
      case Kind::own_text:
        EXPECT_EQ(own.visible.size(), before) << c.file;
        EXPECT_EQ(pm.lines.size(), before) << c.file;
        break;
      case Kind::outlines:
        // Arabic lines whose hidden glyphs are what the outlines show become
        // editable along with the Latin ones.
        EXPECT_TRUE(own.visible.empty()) << c.file;
        // Every outlined line owns at least one removed path, so there are at least as many paths
        // as lines.
        EXPECT_GE(own.art.size(), own.outlined.size()) << c.file;
        EXPECT_EQ(pm.lines, own.outlined) << c.file;
        EXPECT_TRUE(std::any_of(own.outlined.begin(), own.outlined.end(),
                                [](const LinePtr& line) { return has_rtl(line->text()); }))
            << c.file;
        break;
      case Kind::scan:
        EXPECT_EQ(own.scan.size(), before) << c.file;
        EXPECT_TRUE(pm.lines.empty()) << c.file;
        EXPECT_EQ(pm.scan_lines.size(), before) << c.file;
        break;
    }
  }
}

}  // namespace
}  // namespace qd::engine
