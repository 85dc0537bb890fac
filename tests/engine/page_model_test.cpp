/*
 * Checks the values Line and PageModel derive from their public fields: a line's angle from its
 * baseline direction, its text, size and direction from its spans, a page's raster-only and
 * vector-heavy flags from its counts, and its scan text from its scan lines.
 */
#include "engine/page_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qd::engine {
namespace {

// Sets only text and size; every other Span field keeps its default.
Span span(std::string text, double size) {
  Span s;
  s.text = std::move(text);
  s.size = size;
  return s;
}

TEST(Line, AngleFollowsTheBaselineCounterClockwise) {
  struct Case {
    Direction direction;
    double angle;
  };
  // The expected angles fit atan2(-dy, dx) in degrees: (0.6, -0.8) gives atan2(0.8, 0.6) ≈ 53.13,
  // within the 0.01 tolerance.
  const Case cases[] = {{{1.0, 0.0}, 0.0}, {{0.0, -1.0}, 90.0}, {{0.0, 1.0}, -90.0}, {{0.6, -0.8}, 53.13}};
  for (const auto& [direction, angle] : cases) {
    Line line;
    line.direction = direction;
    EXPECT_NEAR(line.angle(), angle, 0.01) << direction.dx << "," << direction.dy;
  }
  EXPECT_DOUBLE_EQ(Line{}.angle(), 0.0);  // default direction runs left to right
  Line upside_down;
  upside_down.direction = {-1.0, 0.0};
  EXPECT_DOUBLE_EQ(std::abs(upside_down.angle()), 180.0);  // the sign follows the sign of a zero dy
}

TEST(Line, WithoutSpans) {
  const Line line;
  EXPECT_EQ(line.text(), "");
  // With no spans the size falls back to 10 rather than 0.
  EXPECT_DOUBLE_EQ(line.size(), 10.0);
  EXPECT_FALSE(line.rtl());
}

TEST(Line, TextSizeAndDirectionComeFromTheSpans) {
  Line line;
  line.spans = {span("123 ", 9.5), span("\u0645\u0646", 12.0), span(" x", 11.0)};
  EXPECT_EQ(line.text(), "123 \u0645\u0646 x");
  // Size is the largest span's, 12 of 9.5, 12 and 11; the line reads right to left although its
  // first span alone does not.
  EXPECT_DOUBLE_EQ(line.size(), 12.0);
  EXPECT_TRUE(line.rtl());
  EXPECT_FALSE(line.spans[0].rtl());
  EXPECT_TRUE(line.spans[1].rtl());
  EXPECT_FALSE(line.spans[2].rtl());
}

TEST(PageModel, RasterOnlyAndVectorHeavy) {
  struct Case {
    int n_chars, n_vector, n_images;
    bool raster_only, vector_heavy;
  };
  // Raster-only needs an image with no characters and no vector items; vector-heavy starts above
  // 500 vector items, so 500 is not heavy and 501 is.
  const Case cases[] = {
      {0, 0, 1, true, false},   // one image and nothing else
      {0, 0, 0, false, false},  // empty page
      {5, 0, 1, false, false},  // text over an image
      {0, 1, 1, false, false},  // a drawing over an image
      {0, 500, 0, false, false}, {0, 501, 0, false, true},
  };
  for (const auto& c : cases) {
    PageModel page;
    page.n_chars = c.n_chars;
    page.n_vector = c.n_vector;
    page.n_images = c.n_images;
    EXPECT_EQ(page.is_raster_only(), c.raster_only) << c.n_chars << "/" << c.n_vector << "/" << c.n_images;
    EXPECT_EQ(page.is_vector_heavy(), c.vector_heavy) << c.n_vector;
  }
}

TEST(PageModel, ScanTextJoinsScanLinesByLineFeeds) {
  PageModel page;
  EXPECT_EQ(page.scan_text(), "");
  for (const char* text : {"first", "", "third"}) {
    auto line = std::make_shared<Line>();
    // The middle entry gets a line with no spans, so its empty text leaves two line feeds in a
    // row.
    if (*text != '\0') line->spans.push_back(span(text, 10.0));
    page.scan_lines.push_back(line);
  }
  EXPECT_EQ(page.scan_text(), "first\n\nthird");
}

}  // namespace
}  // namespace qd::engine
