// PDFium's object list of a page, and the drawing records with their fills
// and segments.
#include "pdfbackend/page_objects.h"

#include <gtest/gtest.h>

#include <span>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

using qd::test::make_page_pdf;
using qd::test::stream_object;

std::unique_ptr<Document> open_text(const std::string& pdf) { return qd::test::open_pdf_bytes(pdf); }

// A spot colour the content cannot convert on its own (its fallback is black)
// but the renderer shows as pure red at tint 1: a fill in it tells the two
// sources of a fill colour apart.
const std::string SPOT =
    "/ColorSpace << /Spot [/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
    "/C1 [1 0 0] /N 1 >>] >>";

constexpr Rgb RED{1, 0, 0};
constexpr Rgb BLUE{0, 0, 1};
constexpr Rgb BLACK{0, 0, 0};

void expect_near(const Box& got, const Box& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " coordinate " << i;
}

TEST(PageObjects, FormIsListedBeforeItsPathsWhoseBoundsGoThroughItsMatrix) {
  const std::string form = stream_object("0 0 10 10 re f 20 20 10 10 re f",
                                         "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0]");
  auto doc = open_text(
      make_page_pdf("5 5 5 5 re f q 1 0 0 1 100 100 cm /Fm0 Do Q", "/XObject << /Fm0 5 0 R >>", {form}));
  auto page = doc->page(0);
  const auto& objects = page->objects();
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0].kind, pdfium::FPDF_PAGEOBJ_PATH);
  EXPECT_EQ(objects[1].kind, pdfium::FPDF_PAGEOBJ_FORM);
  EXPECT_EQ(objects[2].kind, pdfium::FPDF_PAGEOBJ_PATH);
  EXPECT_EQ(objects[3].kind, pdfium::FPDF_PAGEOBJ_PATH);
  EXPECT_EQ(objects[1].matrix, IDENTITY);
  // The form's own /Matrix is already in its children's bounds; the matrix
  // entry is the form object's placement.
  EXPECT_EQ(objects[2].matrix, (Matrix{1, 0, 0, 1, 100, 100}));
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  expect_near(detail::bounds(objects[0]).value(), {5, 5, 10, 10}, "page path");
  expect_near(detail::bounds(objects[2]).value(), {100, 100, 120, 120}, "first form path");
  expect_near(detail::bounds(objects[3]).value(), {140, 140, 160, 160}, "second form path");
}

TEST(Drawings, FillComesFromTheRendererOrFromTheContent) {
  // A line with no start point gives a path record but no renderer object, so
  // its fill can only come from the content's colour.
  struct Case {
    const char* name;
    const char* content;
    Rgb fill;
  } cases[] = {
      {"rgb, renderer", "1 0 0 rg 10 10 100 50 re f", RED},
      {"rgb, content", "1 0 0 rg 50 50 l f", RED},
      {"spot, renderer", "/Spot cs 1 scn 10 10 100 50 re f", RED},
      {"spot, content", "/Spot cs 1 scn 50 50 l f", BLACK},
  };
  for (const Case& c : cases) {
    auto doc = open_text(make_page_pdf(c.content, SPOT));
    auto page = doc->page(0);
    const auto drawings = page->get_drawings();
    ASSERT_EQ(drawings.size(), 1u) << c.name;
    EXPECT_EQ(drawings[0].type, "f") << c.name;
    EXPECT_EQ(drawings[0].fill(*page), c.fill) << c.name;

    // Kept in the shared record: the other open copy of the file finds it.
    auto twin = open_text(make_page_pdf(c.content, SPOT));
    const PathRecord& path = twin->page(0)->parsed().paths().at(0);
    ASSERT_TRUE(path.fill_rgb) << c.name;
    EXPECT_EQ(drawings[0].fill(*page), twin->page(0)->get_drawings()[0].fill(*twin->page(0))) << c.name;
  }
}

TEST(Drawings, NearestRendererPathWhenCountsDiffer) {
  // The stray line makes one path record more than the renderer has objects.
  // The renderer's bounds of a stroked rectangle grow by the line width on
  // every side (room for mitred corners), so the box differs by four widths.
  struct Case {
    double width;
    Rgb rect_fill;  // red from the renderer, black from the content
  } cases[] = {{0.2, RED}, {0.45, RED}, {0.55, BLACK}, {4, BLACK}};
  for (const Case& c : cases) {
    const std::string content =
        "/Spot cs 1 scn " + std::to_string(c.width) + " w 10 10 100 50 re B 0 0 1 rg 300 300 l f";
    auto doc = open_text(make_page_pdf(content, SPOT));
    auto page = doc->page(0);
    const auto drawings = page->get_drawings();
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_EQ(drawings[0].type, "fs");
    EXPECT_EQ(drawings[0].fill(*page), c.rect_fill) << "line width " << c.width;
    EXPECT_EQ(drawings[1].fill(*page), BLUE) << "line width " << c.width;
  }
}

TEST(Drawings, ItemsFollowTheSegments) {
  auto doc = open_text(make_page_pdf("10 10 m 100 10 l S 10 100 m 100 100 l 50 150 10 150 10 130 c h f"));
  auto page = doc->page(0);
  const auto drawings = page->get_drawings();
  ASSERT_EQ(drawings.size(), 2u);

  const Drawing& line = drawings[0];
  EXPECT_EQ(line.type, "s");
  EXPECT_EQ(line.fill(*page), std::nullopt);
  ASSERT_EQ(line.items().size(), 1u);
  EXPECT_EQ(line.items()[0].kind, 'l');
  EXPECT_EQ(line.items()[0].points, (std::vector<Point>{{10, 782}, {100, 782}}));
  EXPECT_EQ(line.rect, Rect(10, 782, 100, 782));

  // Closed where it ends away from its start: a last line back to the start.
  const auto& items = drawings[1].items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].kind, 'c');
  EXPECT_EQ(items[1].points, (std::vector<Point>{{100, 692}, {50, 642}, {10, 642}, {10, 662}}));
  EXPECT_EQ(items[2].kind, 'l');
  EXPECT_EQ(items[2].points, (std::vector<Point>{{10, 662}, {10, 692}}));
  EXPECT_EQ(&drawings[1].items(), &items);  // built once
}

TEST(Drawings, ItemsOfARecordShortOfPoints) {
  EXPECT_EQ(detail::path_items("lc", {0, 0, 1, 1, 2, 2}).size(), 1u);
  EXPECT_TRUE(detail::path_items("c", {0, 0, 1, 1}).empty());
}

TEST(Drawings, CorpusFillsMatchTheRendererObjects) {
  const auto pdf = qd::test::corpus_file("d21-chromium-vector-dashboard.pdf");
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "corpus not present";
  auto doc = open(pdf.string());
  auto page = doc->page(0);
  const auto drawings = page->get_drawings();
  ASSERT_FALSE(drawings.empty());
  std::size_t filled = 0;
  for (const Drawing& d : drawings) {
    EXPECT_LE(d.rect.x0, d.rect.x1);
    EXPECT_LE(d.rect.y0, d.rect.y1);
    EXPECT_FALSE(d.items().empty());
    if (auto fill = d.fill(*page)) {
      ++filled;
      for (double v : *fill) EXPECT_TRUE(v >= 0.0 && v <= 1.0);
    }
  }
  EXPECT_GT(filled, 0u);
}

}  // namespace
}  // namespace qd::pdf
