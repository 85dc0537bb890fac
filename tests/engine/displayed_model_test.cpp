#include "engine/displayed_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/block_layout.h"
#include "engine/extraction.h"
#include "pdfbackend/document.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

// A word drawn upright on a page turned by /Rotate: its box and baseline turn
// exactly as the page's picture does, so the text box lands on the word.
TEST(DisplayedModel, BoxesAndBaselinesTurnWithThePagePicture) {
  struct Case {
    int rotate;
    Direction shown;  // the baseline as the page is shown
  };
  const Case cases[] = {{0, {1, 0}}, {90, {0, 1}}, {180, {-1, 0}}, {270, {0, -1}}};
  for (const Case& c : cases) {
    const std::string pdf = qd::test::make_pdf(
        {qd::test::MiniPage{400, 600, c.rotate, "BT /F1 24 Tf 72 500 Td (Hello) Tj ET 0 0 1 rg 300 20 50 1 re f"}});
    auto doc = qd::test::open_pdf_bytes(pdf);
    auto page = doc->page(0);
    PageModel pm = extract_page(*page, standard_streams());
    ASSERT_EQ(pm.lines.size(), 1u) << c.rotate;
    const Box drawn = pm.lines[0]->bbox;
    const qd::pdf::Rect expected = page->displayed(qd::pdf::Rect(drawn));
    turn_to_displayed(pm, *page);

    const Box shown = pm.lines[0]->bbox;
    EXPECT_NEAR(shown[0], expected.x0, 1e-9) << c.rotate;
    EXPECT_NEAR(shown[1], expected.y0, 1e-9) << c.rotate;
    EXPECT_NEAR(shown[2], expected.x1, 1e-9) << c.rotate;
    EXPECT_NEAR(shown[3], expected.y1, 1e-9) << c.rotate;
    EXPECT_EQ(pm.lines[0]->spans.at(0).bbox, shown) << c.rotate << ": the span turns with its line";
    EXPECT_NEAR(pm.lines[0]->direction.dx, c.shown.dx, 1e-9) << c.rotate;
    EXPECT_NEAR(pm.lines[0]->direction.dy, c.shown.dy, 1e-9) << c.rotate;
    // A rule drawn across the page as drawn runs across it as shown only when
    // the turn is a half turn or none.
    const auto rules = horizontal_rules(*page, 40);
    EXPECT_EQ(rules.size(), c.rotate % 180 == 0 ? 1u : 0u) << c.rotate;
  }
}

// Text the file draws turned so that the turned page shows it upright (a form
// printed upside down, a landscape page drawn sideways) keeps its baseline:
// the text box is placed by it, and without it falls off by however far the
// PDF font's box and the Word face's differ.
TEST(DisplayedModel, TextShownUprightKeepsItsBaseline) {
  struct Case {
    int rotate;
    const char* matrix;  // the text matrix, origin included
    double x, y;         // the origin, y up
  };
  const Case cases[] = {{0, "1 0 0 1 72 500", 72, 500},
                        {180, "-1 0 0 -1 328 100", 328, 100},
                        {90, "0 1 -1 0 100 72", 100, 72},
                        {270, "0 -1 1 0 300 528", 300, 528}};
  for (const Case& c : cases) {
    const std::string content = std::string("BT /F1 24 Tf ") + c.matrix + " Tm (Hello) Tj ET";
    auto doc = qd::test::open_pdf_bytes(qd::test::make_pdf({qd::test::MiniPage{400, 600, c.rotate, content}}));
    auto page = doc->page(0);
    PageModel pm = extract_page(*page, standard_streams());
    ASSERT_EQ(pm.lines.size(), 1u) << c.rotate;
    const double y_down = 600 - c.y;
    const qd::pdf::Rect origin = page->displayed(qd::pdf::Rect(c.x, y_down, c.x, y_down));
    turn_to_displayed(pm, *page);
    const Line& line = *pm.lines[0];
    EXPECT_NEAR(line.direction.dx, 1, 1e-9) << c.rotate << ": shown upright";
    ASSERT_TRUE(line.baseline.has_value()) << c.rotate;
    EXPECT_NEAR(*line.baseline, origin.y0, 1e-6) << c.rotate;
  }
}

TEST(DisplayedModel, ALineHeldAlsoAsAScanLineTurnsOnce) {
  auto line = std::make_shared<Line>();
  line->bbox = {10, 20, 110, 40};
  PageModel pm;
  pm.lines = {line};
  pm.scan_lines = {line};
  auto doc = qd::test::open_pdf_bytes(qd::test::make_pdf({qd::test::MiniPage{400, 600, 180}}));
  turn_to_displayed(pm, *doc->page(0));
  EXPECT_EQ(line->bbox, (Box{290, 560, 390, 580}));
}

}  // namespace
}  // namespace qd::engine
