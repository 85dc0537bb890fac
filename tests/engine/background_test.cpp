// Taking the text off work pages, proving it gone by its ink, the background
// picture, and the lines whose footprint did not change.
#include "engine/background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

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
using qd::test::stream_object;

constexpr const char* HELLO = "BT /F1 24 Tf 72 700 Td (Hello world) Tj ET\n";

// Invisible text over what paints the letters: outlines lying within the
// word's box (five bars like letters) on a light panel reaching well beyond it.
const std::string PANEL = "0.8 0.9 1 rg 40 660 400 100 re f\n";
const std::string BARS =
    "0 0 0 rg 74 700 3 16 re f 84 700 3 16 re f 94 700 3 16 re f 104 700 3 16 re f 114 700 3 16 re f\n";
// Stripes across the word reaching beyond it: no glyph box covers them.
const std::string STRIPES = "0 0 0 rg 40 700 400 3 re f 40 706 400 3 re f 40 712 400 3 re f\n";

std::string with_invisible_layer(const std::string& artwork) {
  const std::string layer = stream_object("BT 3 Tr /F1 24 Tf 72 700 Td (Hello) Tj ET",
                                          "/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                          "/Resources << /Font << /F1 4 0 R >> >>");
  return make_page_pdf(artwork + "/Fm0 Do\n", "/XObject << /Fm0 5 0 R >>", {layer});
}

std::vector<std::uint8_t> png_of(Page& page, double dpi) { return page.get_pixmap(dpi).tobytes("png"); }

bool hidden(Page& page) {
  const auto trace = page.get_texttrace();
  return !trace.empty() && std::all_of(trace.begin(), trace.end(), [](const auto& t) { return t.type == 3; });
}

// What the page's text runs say of its text: "shown", "hidden" or "gone"
// (taken off, or never there).
std::string text_state(Page& page) {
  if (page.get_texttrace().empty()) return "gone";
  return hidden(page) ? "hidden" : "shown";
}

std::array<std::uint8_t, 3> pixel(const qd::pdf::Pixmap& pm, int x, int y) {
  const auto* p = &pm.samples[static_cast<std::size_t>(y * pm.stride + x * 3)];
  return {p[0], p[1], p[2]};
}

LinePtr line_at(const Box& box) {
  auto line = std::make_shared<Line>();
  line->bbox = box;
  return line;
}

TEST(GlyphBoxes, OnePaddedBoxPerSpanThatIsNotBlank) {
  auto doc = open_pdf_bytes(make_page_pdf(std::string(HELLO) + "BT /F1 24 Tf 72 400 Td (     ) Tj ET\n"));
  auto page = doc->page(0);
  const auto dict = std::get<std::shared_ptr<const qd::pdf::TextPage>>(page->get_text("dict"));
  const auto& span = dict->blocks.at(0).lines.at(0).spans.at(0);
  const auto boxes = glyph_boxes(*page);
  ASSERT_EQ(boxes.size(), 1u) << "the blank span gives no box";
  EXPECT_EQ(boxes[0], Rect(span.bbox[0] - 0.6, span.bbox[1] - 0.6, span.bbox[2] + 0.6, span.bbox[3] + 0.6));

  // Cut to the page, and kept even when nothing of it is left.
  const auto shrunk = glyph_boxes(*page, -100);
  ASSERT_EQ(shrunk.size(), 1u);
  EXPECT_TRUE(shrunk[0].is_empty());
  const auto grown = glyph_boxes(*page, 1000);
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_EQ(grown[0], Rect(0, 0, 612, 792));
}

TEST(InkInBoxes, EachBoxAgainstItsOwnMean) {
  // Page points: black square (100, 172)-(120, 192), grey panel
  // (300, 172)-(400, 272), white text on a black band at y 392 to 432.
  auto doc = open_pdf_bytes(make_page_pdf(
      "0 0 0 rg 100 600 20 20 re f 0.5 g 300 520 100 100 re f 0 g 50 360 500 40 re f "
      "BT /F1 24 Tf 1 1 1 rg 72 372 Td (Reversed) Tj ET"));
  auto page = doc->page(0);
  const Rect square_box(95, 167, 125, 197);
  struct Case {
    const char* name;
    std::vector<Rect> boxes;
    bool ink;
  } cases[] = {
      {"none", {}, false},
      {"white paper", {Rect(100, 300, 200, 350)}, false},
      {"inside a uniform panel", {Rect(310, 180, 390, 260)}, false},
      {"a dark square on white", {square_box}, true},
      {"light letters on a dark band", {Rect(70, 395, 200, 428)}, true},
      {"off the page on every side",
       {Rect(-50, 100, -10, 200), Rect(620, 100, 700, 200), Rect(100, -60, 200, -10), Rect(100, 800, 200, 900)},
       false},
      {"cut to nothing", {Rect(100, 100, 200, 200) & Rect(300, 300, 400, 400)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::ink_in_boxes(*page, c.boxes, standard_streams()) > 0, c.ink) << c.name;
  }
  const std::int64_t once = detail::ink_in_boxes(*page, {square_box}, standard_streams());
  EXPECT_EQ(detail::ink_in_boxes(*page, {square_box, square_box}, standard_streams()), 2 * once)
      << "overlapping boxes count twice";
  EXPECT_GT(detail::ink_in_boxes(*page, {square_box}, standard_streams(), 96), once)
      << "finer renders count more pixels";
}

TEST(StripTextVerified, Outcomes) {
  struct Case {
    const char* name;
    std::string pdf;
    StripOutcome outcome;
    const char* text_after;
  } cases[] = {
      {"no text at all", make_page_pdf("0 0 1 rg 100 100 50 50 re f"), {true, "no-text"}, "gone"},
      {"blank text only", make_page_pdf("BT /F1 24 Tf 72 700 Td (   ) Tj ET"), {true, "no-text"}, "shown"},
      {"white text on white", make_page_pdf("BT /F1 24 Tf 1 1 1 rg 72 700 Td (Hello) Tj ET"),
       {true, "already-clean"}, "shown"},
      {"ordinary text", make_page_pdf(HELLO), {true, "render-mode"}, "hidden"},
      {"ordinary text, page turned", qd::test::make_pdf({MiniPage{612, 792, 90, HELLO}}), {true, "render-mode"},
       "hidden"},
      {"outlines under invisible text", with_invisible_layer(PANEL + BARS), {true, "outlines-removed"}, "gone"},
      {"stripes under invisible text", with_invisible_layer(STRIPES), {false, "residual 100%"}, "gone"},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(c.pdf);
    auto page = doc->page(0);
    EXPECT_EQ(strip_text_verified(*page, standard_streams()), c.outcome) << c.name;
    EXPECT_EQ(text_state(*page), c.text_after) << c.name;
  }
}

TEST(StripTextVerified, OutlinesGoThePanelStays) {
  auto doc = open_pdf_bytes(with_invisible_layer(PANEL + BARS));
  auto page = doc->page(0);
  ASSERT_EQ(strip_text_verified(*page, standard_streams()).how, "outlines-removed");
  const qd::pdf::Pixmap pm = page->get_pixmap(72);
  const std::array<std::uint8_t, 3> panel = pixel(pm, 300, 100);  // away from the text
  EXPECT_EQ(panel[0], 204);
  EXPECT_EQ(pixel(pm, 75, 85), panel) << "where the first bar was";
  EXPECT_EQ(page->get_drawings().size(), 6u) << "the drawings still list what the render no longer shows";
}

TEST(StripTextVerified, NothingLeftAfterAllTextWasRemoved) {
  // The converter's order: all text taken off first, then the verified strip.
  auto doc = open_pdf_bytes(make_page_pdf(HELLO));
  auto page = doc->page(0);
  EXPECT_EQ(remove_all_text(*page), 0);
  EXPECT_EQ(strip_text_verified(*page, standard_streams()), (StripOutcome{true, "no-text"}));
}

TEST(StripTextVerified, ResidualIsAWholePercentRoundedDown) {
  struct Case {
    std::int64_t before, remaining;
    const char* how;
  } cases[] = {
      {1000, 350, "residual 35%"}, {1000, 999, "residual 99%"}, {3, 1, "residual 33%"},
      {7, 7, "residual 100%"},     {0, 5, "residual 500%"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::residual(c.before, c.remaining), c.how) << c.before;
}

TEST(RemoveAllText, CountsWhatIsLeft) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"paired runs", HELLO},
      {"unpaired runs", std::string(HELLO) + "BT /F1 24 Tf () Tj ET\n"},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(make_page_pdf(c.content));
    auto page = doc->page(0);
    EXPECT_EQ(remove_all_text(*page), 0) << c.name;
    EXPECT_EQ(std::get<std::string>(page->get_text("text")), "") << c.name;
    EXPECT_EQ(png_of(*page, 36), png_of(*open_pdf_bytes(make_page_pdf(""))->page(0), 36)) << c.name;
  }
}

TEST(RemoveAllText, TextThatCannotGoIsHiddenAndCounted) {
  // A page whose renderer objects are gone (its document closed) can no
  // longer take its text off; its runs still count the characters.
  auto doc = open_pdf_bytes(make_page_pdf(HELLO));
  auto page = doc->page(0);
  page->parsed();
  doc->close();
  EXPECT_EQ(remove_all_text(*page), 11);
  EXPECT_TRUE(hidden(*page));
}

TEST(UnchangedLines, WindowReachesOnePixelBeforeAndTwoAfter) {
  // At 72 dpi the line (100, 100)-(200, 120) windows columns 99 to 201 and
  // rows 99 to 121. The other page differs from a blank one in one pixel,
  // and in that pixel only in its blue byte.
  const LinePtr line = line_at({100, 100, 200, 120});
  struct Case {
    int x, y;
    bool changed;
  } cases[] = {
      {150, 110, true}, {99, 99, true},    {201, 121, true},   {201, 99, true},    {98, 110, false},
      {202, 110, false}, {150, 98, false}, {150, 122, false},
  };
  auto blank = open_pdf_bytes(make_page_pdf(""));
  for (const Case& c : cases) {
    const std::string dot = "1 1 0.9 rg " + std::to_string(c.x) + " " + std::to_string(791 - c.y) + " 1 1 re f";
    auto dotted = open_pdf_bytes(make_page_pdf(dot));
    const auto unchanged = unchanged_lines(*dotted->page(0), *blank->page(0), {line}, standard_streams(), 72);
    EXPECT_EQ(unchanged.empty(), c.changed) << c.x << "," << c.y;
  }
}

TEST(UnchangedLines, InputOrderEmptyWindowsAndSizes) {
  auto dotted = open_pdf_bytes(make_page_pdf("0 g 150 681 1 1 re f"));  // pixel (150, 110)
  auto blank = open_pdf_bytes(make_page_pdf(""));
  const LinePtr changed = line_at({100, 100, 200, 120});
  const LinePtr off_page = line_at({-50, -50, -10, -10});
  const LinePtr beyond = line_at({700, 100, 800, 120});
  const LinePtr elsewhere = line_at({300, 300, 400, 320});
  EXPECT_EQ(unchanged_lines(*dotted->page(0), *blank->page(0), {elsewhere, changed, off_page, beyond},
                            standard_streams()),
            (std::vector<LinePtr>{elsewhere, off_page, beyond}));
  EXPECT_TRUE(unchanged_lines(*dotted->page(0), *blank->page(0), {}, standard_streams()).empty());

  auto a4 = open_pdf_bytes(qd::test::make_pdf({MiniPage{595, 842}}));
  EXPECT_TRUE(unchanged_lines(*a4->page(0), *blank->page(0), {elsewhere}, standard_streams()).empty())
      << "rasters of different sizes compare nothing";
}

TEST(UnchangedLines, TextTakenOffOrCoveredOnTurnedPages) {
  // The same page of a pristine and a work copy; the work copy's text is
  // taken off. A white panel over the word makes it one that never showed.
  struct Case {
    int rotate;
    bool covered;
    bool unchanged;
  } cases[] = {
      {0, false, false}, {0, true, true},    {90, false, false},
      {180, false, false}, {270, false, false}, {90, true, true},
  };
  for (const Case& c : cases) {
    std::string content = HELLO;
    if (c.covered) content += "1 g 60 680 200 50 re f\n";
    const std::string pdf = qd::test::make_pdf({MiniPage{612, 792, c.rotate, content}});
    auto pristine = open_pdf_bytes(pdf);
    auto work = open_pdf_bytes(pdf);
    auto page = pristine->page(0);
    const auto dict = std::get<std::shared_ptr<const qd::pdf::TextPage>>(page->get_text("dict"));
    const LinePtr line = line_at(dict->blocks.at(0).lines.at(0).bbox);
    ASSERT_EQ(remove_all_text(*work->page(0)), 0);
    EXPECT_EQ(unchanged_lines(*page, *work->page(0), {line}, standard_streams()).size() == 1, c.unchanged)
        << "rotate " << c.rotate << (c.covered ? ", covered" : "");
  }
}

TEST(RenderBackground, WithoutStripThePageIsUntouched) {
  auto doc = open_pdf_bytes(make_page_pdf(HELLO));
  auto page = doc->page(0);
  const Background bg = render_background(*page, 100, false, standard_streams());
  EXPECT_TRUE(bg.clean);
  EXPECT_FALSE(hidden(*page));
  EXPECT_EQ(bg.png, png_of(*open_pdf_bytes(make_page_pdf(HELLO))->page(0), 100));
}

TEST(RenderBackground, StripOutcomes) {
  const std::string blank_png = [] {
    auto blank = open_pdf_bytes(with_invisible_layer(PANEL));
    auto page = blank->page(0);
    page->hide_text();
    const auto png = png_of(*page, 100);
    return std::string(png.begin(), png.end());
  }();
  struct Case {
    const char* name;
    std::string pdf;
    bool clean;
    std::string warning;
  } cases[] = {
      {"outlines", with_invisible_layer(PANEL + BARS), true, ""},
      {"stripes", with_invisible_layer(PANEL + STRIPES), false,
       "    ! page 1: the original text is drawn in a way that cannot be hidden (residual 100%)\n"},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(c.pdf);
    auto page = doc->page(0);
    qd::test::CollectedLog log;
    const Background bg = render_background(*page, 100, true, log.sink);
    EXPECT_EQ(log.warnings, c.warning) << c.name;
    EXPECT_EQ(bg.clean, c.clean) << c.name;
    EXPECT_EQ(bg.png, png_of(*page, 100)) << c.name << ": the page as it now stands";
    EXPECT_EQ(std::string(bg.png.begin(), bg.png.end()) == blank_png, c.clean) << c.name;
  }
}

TEST(RenderBackground, RenderErrorsPassToTheCaller) {
  auto doc = open_pdf_bytes(make_page_pdf(HELLO));
  auto page = doc->page(0);
  EXPECT_THROW(render_background(*page, 0, false, standard_streams()), std::invalid_argument);
}

TEST(RenderNp, RowsOfRgbWithoutAnnotations) {
  auto doc = open_pdf_bytes(make_page_pdf("1 0 0 rg 0 0 612 792 re f"));
  const qd::pdf::Pixmap pm = detail::render_np(*doc->page(0), 36);
  EXPECT_EQ(pm.width, 306);
  EXPECT_EQ(pm.height, 396);
  EXPECT_EQ(pm.samples.size(), 306u * 396u * 3u);
  EXPECT_EQ(pixel(pm, 150, 200), (std::array<std::uint8_t, 3>{255, 0, 0}));
}

// Real pages: what each tier achieves, and what it costs.
TEST(StripCorpus, OutcomesOnRealPages) {
  struct Case {
    const char* file;
    int page;
    std::string how;  // a prefix for "residual"
    bool clean;
  } cases[] = {
      {"d03-reportlab-userguide-excerpt.pdf", 1, "render-mode", true},
      {"d19-sqlite-copyright-release-rotate90.pdf", 0, "render-mode", true},
      {"d18-lo-arabic-report-outlines-invisible-text.pdf", 0, "outlines-removed", true},
      {"d15-scan-english-ocr-tesseract.pdf", 0, "residual ", false},
  };
  for (const Case& c : cases) {
    const auto file = qd::test::corpus_file(c.file);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus not present";
    auto doc = qd::pdf::open(file.string());
    auto page = doc->page(c.page);
    page->parsed();  // the converter has read the page before it strips it
    const auto t0 = std::chrono::steady_clock::now();
    const StripOutcome outcome = strip_text_verified(*page, standard_streams());
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome.clean, c.clean) << c.file << ": " << outcome.how;
    EXPECT_EQ(outcome.how.substr(0, c.how.size()), c.how) << c.file;

    auto fresh = qd::pdf::open(file.string());
    auto again = fresh->page(c.page);
    again->parsed();
    qd::test::CollectedLog log;
    const auto t2 = std::chrono::steady_clock::now();
    const Background bg = render_background(*again, 150, true, log.sink);
    const auto t3 = std::chrono::steady_clock::now();
    const std::string& warning = log.warnings;
    EXPECT_EQ(bg.clean, c.clean) << c.file;
    EXPECT_EQ(warning.empty(), c.clean) << c.file << ": " << warning;
    using ms = std::chrono::duration<double, std::milli>;
    std::cout << "      " << c.file << " p" << c.page + 1 << ": " << outcome.how << ", strip "
              << ms(t1 - t0).count() << " ms, background 150 dpi " << ms(t3 - t2).count() << " ms, "
              << bg.png.size() / 1024 << " KiB\n";
  }
}

}  // namespace
}  // namespace qd::engine
