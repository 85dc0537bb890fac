// Text and paths taken off loaded pages, and hairline opacity per render.
#include "pdfbackend/page_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "support/mini_pdf.h"

namespace qd::pdf {
namespace {

using qd::test::make_page_pdf;
using qd::test::MiniPage;
using qd::test::open_pdf_bytes;
using qd::test::stream_object;

// Pixels of a 72-dpi render darker than light grey, inside an area given in
// page points (the whole page when none).
int dark_pixels(Page& page, std::optional<Rect> area = std::nullopt) {
  const Pixmap pm = page.get_pixmap(72);
  const Rect a = area.value_or(Rect(0, 0, pm.width, pm.height));
  int count = 0;
  for (int y = std::max(0, static_cast<int>(a.y0)); y < std::min(pm.height, static_cast<int>(a.y1)); ++y) {
    for (int x = std::max(0, static_cast<int>(a.x0)); x < std::min(pm.width, static_cast<int>(a.x1)); ++x) {
      const auto* p = &pm.samples[static_cast<std::size_t>(y * pm.stride + x * 3)];
      if (p[0] + p[1] + p[2] < 600) ++count;
    }
  }
  return count;
}

std::shared_ptr<const TextPage> dict(Page& page) {
  return std::get<std::shared_ptr<const TextPage>>(page.get_text("dict"));
}

std::string plain(Page& page) { return std::get<std::string>(page.get_text("text")); }

// Three words, each its own text object: "Alpha" and "Beta" on the page, "Gamma"
// inside a form object.
std::string three_words_pdf() {
  const std::string form = stream_object("BT /F1 24 Tf 72 500 Td (Gamma) Tj ET",
                                         "/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                         "/Resources << /Font << /F1 4 0 R >> >>");
  return make_page_pdf(
      "BT /F1 24 Tf 72 700 Td (Alpha) Tj ET\n"
      "BT /F1 24 Tf 300 700 Td (Beta) Tj ET\n"
      "/Fm0 Do\n",
      "/XObject << /Fm0 5 0 R >>", {form});
}

// The text object's bounds as a rectangle in page coordinates (page box at the origin).
Rect page_bounds_of_text(Page& page, std::size_t nth) {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  std::size_t seen = 0;
  for (const PageObject& o : page.objects()) {
    if (o.kind != pdfium::FPDF_PAGEOBJ_TEXT) continue;
    if (seen++ != nth) continue;
    const Box b = detail::bounds(o).value();
    return Rect(b[0], page.box()[3] - b[3], b[2], page.box()[3] - b[1]);
  }
  throw std::out_of_range("no such text object");
}

TEST(PageEdits, RectanglesGoToPdfUserSpace) {
  struct Case {
    Box page_box;
    Box want;
  } cases[] = {
      {{0, 0, 612, 792}, {10, 752, 30, 772}},
      {{18, 36, 630, 828}, {28, 788, 48, 808}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::to_pdf(c.page_box, Rect(10, 20, 30, 40)), c.want) << c.page_box[0];
  }
}

TEST(PageEdits, HideTextReachesIntoFormsAndKeepsTheText) {
  auto doc = open_pdf_bytes(three_words_pdf());
  auto page = doc->page(0);
  ASSERT_GT(dark_pixels(*page), 0);
  const std::string before = plain(*page);

  EXPECT_EQ(page->hide_text(), 3);
  EXPECT_EQ(dark_pixels(*page), 0) << "the form's text is hidden too";
  EXPECT_EQ(plain(*page), before) << "hidden text is still text";
  const auto trace = page->get_texttrace();
  ASSERT_EQ(trace.size(), 3u);
  for (const TraceRecord& t : trace) EXPECT_EQ(t.type, 3) << t.seqno;
}

TEST(PageEdits, RemoveTextEverythingOrByOverlap) {
  // Rectangles are built from the objects' own bounds (Alpha 0, Beta 1, Gamma
  // 2 in the form); nglyphs are 5, 4 and 5.
  enum Pick { NONE, ALL, ALPHA, ALPHA_EDGE, GAMMA, ALPHA_AND_BETA };
  struct Case {
    const char* name;
    Pick pick;
    int remaining;
    const char* text;
  } cases[] = {
      {"no rectangles: everything", ALL, 0, ""},
      {"empty list: nothing", NONE, 14, "Alpha\nBeta\nGamma\n"},
      {"inside one object", ALPHA, 9, "Beta\nGamma\n"},
      {"sharing an edge only", ALPHA_EDGE, 14, "Alpha\nBeta\nGamma\n"},
      {"text inside a form", GAMMA, 9, "Alpha\nBeta\n"},
      {"spanning two objects", ALPHA_AND_BETA, 5, "Gamma\n"},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(three_words_pdf());
    auto page = doc->page(0);
    ASSERT_EQ(plain(*page), "Alpha\nBeta\nGamma\n") << "the fixture's own text";
    const Rect alpha = page_bounds_of_text(*page, 0);
    const Rect gamma = page_bounds_of_text(*page, 2);
    std::optional<std::vector<Rect>> rects;
    switch (c.pick) {
      case NONE: rects.emplace(); break;
      case ALL: break;
      case ALPHA: rects = {Rect(alpha.x0 + 2, alpha.y0 + 2, alpha.x0 + 5, alpha.y0 + 5)}; break;
      case ALPHA_EDGE: rects = {Rect(alpha.x1, alpha.y0, alpha.x1 + 3, alpha.y1)}; break;
      case GAMMA: rects = {Rect(gamma.x0 + 2, gamma.y0 + 2, gamma.x0 + 5, gamma.y0 + 5)}; break;
      case ALPHA_AND_BETA: rects = {Rect(80, 80, 400, 100)}; break;
    }
    EXPECT_EQ(page->remove_text(rects), c.remaining) << c.name;
    EXPECT_EQ(plain(*page), c.text) << c.name;
    int alive_glyphs = 0;
    for (const qd::pdf::Run& run : page->parsed().runs) alive_glyphs += run.alive ? run.nglyphs : 0;
    EXPECT_EQ(alive_glyphs, c.remaining) << c.name;
    EXPECT_EQ(dark_pixels(*page) == 0, c.remaining == 0) << c.name;
  }
}

TEST(PageEdits, RemoveAllTextBeforeAnyParse) {
  // The pairing must be made while every text object is still on: made after,
  // from switched-off objects, it could not be trusted.
  auto doc = open_pdf_bytes(three_words_pdf());
  auto page = doc->page(0);
  EXPECT_EQ(page->remove_text(), 0);
  EXPECT_EQ(page->mapped(), std::optional<bool>(true));
  EXPECT_TRUE(dict(*page)->blocks.empty());
}

TEST(PageEdits, RemoveTextOnUnpairedRuns) {
  // The empty string is a run without a renderer object: nothing pairs.
  const std::string pdf = make_page_pdf("BT /F1 24 Tf 72 700 Td (Alpha) Tj ET BT /F1 24 Tf () Tj ET");
  struct Case {
    const char* name;
    bool all;
    int remaining;
    const char* text;
  } cases[] = {
      {"everything", true, 0, ""},
      // The runs cannot tell which objects went, so they all still count.
      {"by rectangle", false, 5, "Alpha\n"},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(pdf);
    auto page = doc->page(0);
    ASSERT_EQ(page->parsed().runs.size(), 2u);
    ASSERT_EQ(page->mapped(), std::optional<bool>(false));
    std::optional<std::vector<Rect>> rects;
    if (!c.all) rects = {Rect(0, 0, 612, 792)};
    EXPECT_EQ(page->remove_text(rects), c.remaining) << c.name;
    EXPECT_EQ(plain(*page), c.text) << c.name;
    EXPECT_EQ(dark_pixels(*page), 0) << c.name << ": the renderer's object is gone either way";
  }
}

TEST(PageEdits, RemoveTextOnAPageBoxAwayFromTheOrigin) {
  const std::string pdf = qd::test::make_pdf(
      {MiniPage{700, 900, 0, "BT /F1 24 Tf 100 700 Td (Alpha) Tj ET", "[18 36 630 828]"}});
  auto doc = open_pdf_bytes(pdf);
  auto page = doc->page(0);
  ASSERT_EQ(page->box(), (std::array<double, 4>{18, 36, 630, 828}));
  const Rect span = dict(*page)->blocks.at(0).lines.at(0).spans.at(0).bbox;
  // A spot inside the first letter: the page box's offset decides whether it is hit.
  const double mid = (span.y0 + span.y1) / 2;
  EXPECT_EQ(page->remove_text(std::vector<Rect>{Rect(span.x0 + 2, mid - 2, span.x0 + 6, mid + 2)}), 0);
  EXPECT_EQ(plain(*page), "");
}

TEST(PageEdits, RemovePathsCoveredOrTouched) {
  // One filled square at PDF (100, 600)-(120, 620): page (100, 172)-(120, 192).
  const Rect square(100, 172, 120, 192);
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    bool covered;
    int removed;
  } cases[] = {
      {"no rectangles", {}, true, 0},
      {"inside a larger box", {Rect(90, 160, 130, 200)}, true, 1},
      {"bounds equal the box", {square}, true, 1},
      {"one of several boxes", {Rect(0, 0, 10, 10), Rect(99, 171, 121, 193)}, true, 1},
      {"reaching beyond the box", {Rect(105, 160, 130, 200)}, true, 0},
      {"reaching beyond, overlap asked", {Rect(105, 160, 130, 200)}, false, 1},
      {"sharing an edge, covered asked", {Rect(120, 172, 140, 192)}, true, 0},
      {"sharing an edge, overlap asked", {Rect(120, 172, 140, 192)}, false, 0},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(make_page_pdf("0 0 0 rg 100 600 20 20 re f"));
    auto page = doc->page(0);
    EXPECT_EQ(page->remove_paths(c.rects, c.covered), c.removed) << c.name;
    EXPECT_EQ(dark_pixels(*page, square) == 0, c.removed == 1) << c.name;
    EXPECT_EQ(page->get_drawings().size(), 1u) << c.name << ": drawings come from the content";
  }
}

TEST(PageEdits, RemovePathsLeavesTextAlone) {
  auto doc = open_pdf_bytes(three_words_pdf());
  auto page = doc->page(0);
  EXPECT_EQ(page->remove_paths({Rect(0, 0, 612, 792)}), 0);
  EXPECT_EQ(plain(*page), "Alpha\nBeta\nGamma\n");
}

// The alpha PDFium now holds for the first thin path's stroke or fill.
int held_alpha(Page& page, bool stroke) {
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  const RetouchedPath& t = detail::retouched_paths(page).at(0);
  const ObjectColor c = stroke ? detail::stroke_rgba(t.handle) : detail::fill_rgba(t.handle);
  return static_cast<int>(std::nearbyint(c.opacity * 255));
}

TEST(ThinPaths, OpacityFollowsTheWidthInPixels) {
  struct Case {
    const char* name;
    const char* content;
    bool stroke;
    int alpha_72;
    int alpha_200;
  } cases[] = {
      {"zero-width stroke", "0 w 100 100 m 300 100 l S", true, 51, 51},
      {"half-point stroke", "0.5 w 100 100 m 300 100 l S", true, 128, 255},
      {"0.01-point fill", "100 100 200 0.01 re f", false, 5, 7},
      {"half-transparent half-point stroke", "/Half gs 0.5 w 100 100 m 300 100 l S", true, 64, 128},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(make_page_pdf(c.content, "/ExtGState << /Half << /CA 0.5019608 >> >>"));
    auto page = doc->page(0);
    ASSERT_EQ(detail::retouched_paths(*page).size(), 1u) << c.name;
    // Through renders, as the converter sets them; back at 72 dpi the alpha
    // of the first render returns, since each is scaled from the file's.
    page->get_pixmap(72);
    EXPECT_EQ(held_alpha(*page, c.stroke), c.alpha_72) << c.name;
    page->get_pixmap(200);
    EXPECT_EQ(held_alpha(*page, c.stroke), c.alpha_200) << c.name;
    page->get_pixmap(72);
    EXPECT_EQ(held_alpha(*page, c.stroke), c.alpha_72) << c.name;
  }
}

TEST(ThinPaths, WhichPathsAreThin) {
  const std::string form = stream_object("0.4 w 0 0 m 50 0 l S 0.6 w 0 10 m 50 10 l S",
                                         "/Type /XObject /Subtype /Form /BBox [0 0 100 100]");
  struct Case {
    const char* name;
    const char* content;
    std::optional<double> stroke_width;
    std::optional<double> fill_width;
  } cases[] = {
      {"thick stroke", "3 w 100 100 m 300 100 l S", std::nullopt, std::nullopt},
      {"stroke scaled up to thick", "q 10 0 0 10 0 0 cm 0.25 w 10 10 m 30 10 l S Q", std::nullopt, std::nullopt},
      {"stroke scaled down to thin", "q 0.1 0 0 0.1 0 0 cm 5 w 1000 1000 m 3000 1000 l S Q", 0.5, std::nullopt},
      {"wide fill", "100 100 200 50 re f", std::nullopt, std::nullopt},
      {"thin fill", "100 100 200 1.5 re f", std::nullopt, 1.5},
      {"thin fill, thick stroke", "3 w 100 100 200 1.5 re B", std::nullopt, std::nullopt},
      {"thin fill, thin stroke", "0.1 w 100 100 200 1.5 re B", 0.1, 1.7},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(make_page_pdf(c.content));
    auto page = doc->page(0);
    const auto& thin = detail::retouched_paths(*page);
    if (!c.stroke_width && !c.fill_width) {
      EXPECT_TRUE(thin.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(thin.size(), 1u) << c.name;
    ASSERT_EQ(thin[0].stroke_width.has_value(), c.stroke_width.has_value()) << c.name;
    if (c.stroke_width) {
      EXPECT_NEAR(*thin[0].stroke_width, *c.stroke_width, 1e-4) << c.name;
    }
    // PDFium's bounds of a stroked path make room for the stroke.
    ASSERT_EQ(thin[0].fill_width.has_value(), c.fill_width.has_value()) << c.name;
    if (c.fill_width) {
      EXPECT_NEAR(*thin[0].fill_width, *c.fill_width, 0.3) << c.name;
    }
  }

  // A form placed at four times its size: 0.4 becomes 1.6 (thin), 0.6 becomes 2.4.
  auto doc = open_pdf_bytes(make_page_pdf("q 4 0 0 4 100 100 cm /Fm0 Do Q", "/XObject << /Fm0 5 0 R >>", {form}));
  auto page = doc->page(0);
  const auto& thin = detail::retouched_paths(*page);
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_NEAR(thin[0].stroke_width.value(), 1.6, 1e-4);
}

TEST(ThinPaths, AlphaArithmetic) {
  struct Case {
    double opacity, pixels, floor;
    int alpha;
  } cases[] = {
      {1.0, 0.0, 0.2, 51},   {1.0, 0.5, 0.2, 128},  // 127.5 goes to the even neighbour
      {1.0, 1.0, 0.2, 255},  {1.0, 7.0, 0.2, 255}, {0.5, 3.0, 0.2, 128},
      {1.0, 0.01, 0.02, 5},  {1.0, 0.0278, 0.02, 7}, {0.0, 0.5, 0.2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::thin_alpha(c.opacity, c.pixels, c.floor), c.alpha) << c.opacity << " " << c.pixels;
  }
}

TEST(ThinPaths, HairlineFadesInALowResolutionRender) {
  // A 0.1-point black line across the page: at 72 dpi it covers a tenth of a
  // pixel row, drawn with a fifth of its opacity instead of solid black.
  auto doc = open_pdf_bytes(make_page_pdf("0.1 w 0 396.5 m 612 396.5 l S"));
  auto page = doc->page(0);
  const Pixmap pm = page->get_pixmap(72);
  int darkest = 255;
  for (int y = 390; y < 402; ++y) {
    darkest = std::min<int>(darkest, pm.samples[static_cast<std::size_t>(y * pm.stride + 300 * 3)]);
  }
  EXPECT_GT(darkest, 150) << "faded, not solid";
  EXPECT_LT(darkest, 255) << "still visible";
}

TEST(RetouchedPaths, AFilledPathWithATranslucentOutlineIsDrawnWhateverItsSize) {
  // The renderer composes fill and translucent stroke in layers as large as
  // the whole path: a square 16000 points wide took 2 GB at 72 dpi and was
  // not drawn at all at 200 dpi. Past the bound the stroke is drawn opaque.
  const std::string huge = "-7000 -7000 m 9000 -7000 l 9000 9000 l -7000 9000 l h B";
  const std::string small = "100 100 m 500 100 l 500 700 l 100 700 l h B";
  struct Case {
    const char* name;
    std::string content;
    double dpi;
    int stroke_alpha;  // what PDFium holds after the render
    bool reported;
  } cases[] = {
      {"translucent outline far off the page, 72 dpi", "/Half gs 0.9 g 1 0 0 RG 2 w " + huge, 72, 255, true},
      {"translucent outline far off the page, 200 dpi", "/Half gs 0.9 g 1 0 0 RG 2 w " + huge, 200, 255, true},
      {"translucent outline on the page", "/Half gs 0.9 g 1 0 0 RG 2 w " + small, 200, 128, false},
      {"opaque hairline far off the page", "0.9 g 0 G 0.1 w " + huge, 72, 255, false},
      {"opaque hairline on the page", "0.9 g 0 G 0.1 w " + small, 72, 51, false},
  };
  for (const Case& c : cases) {
    auto doc = open_pdf_bytes(make_page_pdf(c.content, "/ExtGState << /Half << /CA 0.5019608 >> >>"));
    auto page = doc->page(0);
    const Pixmap pm = page->get_pixmap(c.dpi);
    const auto* centre = &pm.samples[static_cast<std::size_t>(pm.height / 2 * pm.stride + pm.width / 2 * 3)];
    EXPECT_NEAR(centre[0], 230, 2) << c.name << ": the fill is drawn";
    EXPECT_EQ(held_alpha(*page, true), c.stroke_alpha) << c.name;
    EXPECT_EQ(page->render_problems().size(), c.reported ? 1u : 0u) << c.name;
  }
  // The bound follows the resolution: the same page at 10 dpi keeps its
  // translucent outline, and says nothing.
  auto doc = open_pdf_bytes(make_page_pdf("/Half gs 0.9 g 1 0 0 RG 2 w " + huge,
                                          "/ExtGState << /Half << /CA 0.5019608 >> >>"));
  auto page = doc->page(0);
  page->get_pixmap(200);
  ASSERT_EQ(page->render_problems().size(), 1u);
  EXPECT_EQ(page->render_problems()[0].rfind("1 translucent outline(s) reaching far beyond the page drawn opaque", 0),
            0u);
  page->get_pixmap(10);
  EXPECT_EQ(held_alpha(*page, true), 128);
  EXPECT_TRUE(page->render_problems().empty());
}

}  // namespace
}  // namespace qd::pdf
