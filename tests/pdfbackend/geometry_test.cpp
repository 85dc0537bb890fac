/*
 * Tests for the PDF geometry layer: Rect and Point construction, indexing, size, overlap and set
 * operations, printed form, and the detail helpers for single-precision rounding, glyph quad
 * bounds, box union, matrix product and rectangle mapping. Most tests are tables of cases looped
 * under SCOPED_TRACE, so a failure names its case. Matrix results are checked through map_point,
 * which applies the six-number form [a b c d e f] on its own.
 */
#include "pdfbackend/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qd::pdf {
namespace {

using detail::apply_rect;
using detail::f32;
using detail::mat_mul;
using detail::quad_bbox;
using detail::union_;

// Applies m to a point the way PDF does, independently of the code under test.
Point map_point(const Matrix& m, Point p) {
  // x' = a·x + c·y + e and y' = b·x + d·y + f; for example translate {1, 0, 0, 1, 10, 0} takes (1,
  // 2) to (11, 2).
  return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

TEST(GeometryRect, ConstructionForms) {
  // Only a sequence of exactly four numbers is used as coordinates; three, five or none give the
  // zero rectangle instead of throwing.
  const std::vector<double> three{1, 2, 3}, four{1, 2, 3, 4}, five{1, 2, 3, 4, 5}, none;
  struct Case {
    const char* what;
    Rect got;
    Box want;
  } cases[] = {
      {"no arguments", Rect(), {0, 0, 0, 0}},
      {"three numbers", Rect(three), {0, 0, 0, 0}},
      {"five numbers", Rect(five), {0, 0, 0, 0}},
      {"empty sequence", Rect(none), {0, 0, 0, 0}},
      {"four-number sequence", Rect(four), {1, 2, 3, 4}},
      {"box", Rect(Box{1, 2, 3, 4}), {1, 2, 3, 4}},
      {"two pairs", Rect({1, 2}, {3, 4}), {1, 2, 3, 4}},
      {"two points", Rect(Point(1, 2), Point(3, 4)), {1, 2, 3, 4}},
      {"copy", Rect(Rect(1, 2, 3, 4)), {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.to_array(), c.want);
  }
}

TEST(GeometryRect, TwoNumbersAreNotTwoPointsAndPointsNeedPairs) {
  const std::vector<double> two{1, 2}, three{1, 2, 3};
  // Two numbers is the one count that throws for a Rect, unlike the three- and five-number
  // sequences above; Point, by contrast, accepts exactly two.
  EXPECT_THROW(Rect{std::span<const double>(two)}, std::invalid_argument);
  EXPECT_THROW(Point{std::span<const double>(three)}, std::invalid_argument);
  EXPECT_EQ(Point(std::span<const double>(two)), Point(1, 2));
}

TEST(GeometryRect, IndexingCountsFromEitherEnd) {
  Rect r(1, 2, 3, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i], i + 1);
    // Negative indices count back from the end, so r[-4] is x0 and r[-1] is y1; anything outside
    // -4..3, including the int minimum whose negation overflows, must throw out_of_range.
    EXPECT_EQ(r[i - 4], i + 1);
  }
  for (int bad : {4, -5, 1000, std::numeric_limits<int>::min()}) {
    EXPECT_THROW(r[bad], std::out_of_range) << bad;
  }
  // Indexing yields a writable reference, so assigning through -1 changes y1.
  r[-1] = 9;
  EXPECT_EQ(r.y1, 9);

  Point p(5, 6);
  EXPECT_EQ(p[-2], 5);
  EXPECT_EQ(p[-1], 6);
  EXPECT_THROW(p[2], std::out_of_range);
  EXPECT_THROW(p[-3], std::out_of_range);
  p[0] = 7;
  EXPECT_EQ(p.x, 7);

  // Structured binding needs tuple-like access to Rect in x0, y0, x1, y1 order.
  const auto [x0, y0, x1, y1] = Rect(1, 2, 3, 9);
  EXPECT_EQ((Box{x0, y0, x1, y1}), (Box{1, 2, 3, 9}));
}

TEST(GeometryRect, SizeAndEmptiness) {
  struct Case {
    Rect r;
    double width, height, area;
    bool empty;
  } cases[] = {
      {Rect(0, 0, 10, 5), 10, 5, 50, false},
      {Rect(1, 2, 1, 5), 0, 3, 0, true},    // zero width
      {Rect(0, 3, 10, 3), 10, 0, 0, true},  // zero height
      {Rect(5, 5, 1, 1), 0, 0, 0, true},    // inverted: no negative sizes
      {Rect(0, 0, 10, -2), 10, 0, 0, true}, // inverted in y only
  };
  for (const auto& c : cases) {
    // Inverted sides report zero rather than negative size, and area is width times height, so (0,
    // 0, 10, -2) gives width 10, height 0, area 0.
    SCOPED_TRACE(to_string(c.r));
    EXPECT_EQ(c.r.width(), c.width);
    EXPECT_EQ(c.r.height(), c.height);
    EXPECT_EQ(c.r.get_area(), c.area);
    EXPECT_EQ(c.r.is_empty(), c.empty);
  }
}

TEST(GeometryRect, InfiniteOnlyAtTheHugeSentinel) {
  // Only all four edges at ±1e30 count as infinite; 1e9 bounds are finite, and moving any single
  // edge to 1e29 makes the result false.
  EXPECT_FALSE(Rect(-1e9, -1e9, 1e9, 1e9).is_infinite());  // unclipped shading
  EXPECT_TRUE(Rect(-1e30, -1e30, 1e30, 1e30).is_infinite());
  EXPECT_FALSE(Rect(-1e30, -1e30, 1e30, 1e29).is_infinite());
  EXPECT_FALSE(Rect(-1e29, -1e30, 1e30, 1e30).is_infinite());
}

TEST(GeometryRect, IntersectsNeedsAProperOverlap) {
  const Rect a(0, 0, 10, 10);
  struct Case {
    const char* what;
    Rect other;
    bool want;
  } cases[] = {
      {"shared edge", Rect(10, 0, 20, 10), false},
      {"shared corner", Rect(10, 10, 20, 20), false},
      {"overlap", Rect(9, 9, 20, 20), true},
      {"inside", Rect(2, 2, 3, 3), true},
      {"zero-width inside", Rect(5, 1, 5, 9), false},
      {"inverted across", Rect(8, 8, 2, 2), false},
  };
  // An overlap needs positive extent on both axes, so touching edges or corners and zero-width or
  // inverted rectangles never intersect; each case is checked both ways round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a.intersects(c.other), c.want);
    EXPECT_EQ(c.other.intersects(a), c.want);
  }
}

TEST(GeometryRect, ContainsIncludesBordersAndIgnoresEmptiness) {
  const Rect a(0, 0, 10, 10);
  struct Case {
    const char* what;
    Rect other;
    bool want;
  } cases[] = {
      {"itself", a, true},
      {"corner point", Rect(10, 10, 10, 10), true},
      {"inverted inside", Rect(5, 5, 1, 1), true},
      {"sticks out right", Rect(5, 5, 10.5, 6), false},
      {"sticks out top", Rect(5, -0.1, 6, 6), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Containment compares coordinates only, inclusive at the borders, so an inverted rectangle
    // whose corners lie inside counts as contained.
    EXPECT_EQ(a.contains(c.other), c.want);
  }
  EXPECT_TRUE(a.contains(Box{1, 1, 2, 2}));
}

TEST(GeometryRect, IntersectionIsNotNormalised) {
  // The intersection takes the larger lower edges and smaller upper edges without reordering: here
  // (20, 20, 10, 10), which is inverted and therefore empty with zero width and area.
  const Rect disjoint = Rect(0, 0, 10, 10) & Rect(20, 20, 30, 30);
  EXPECT_EQ(disjoint, Rect(20, 20, 10, 10));
  EXPECT_TRUE(disjoint.is_empty());
  EXPECT_EQ(disjoint.width(), 0);
  EXPECT_EQ(disjoint.get_area(), 0);

  EXPECT_EQ(Rect(0, 0, 10, 10) & Rect(5, -5, 15, 5), Rect(5, 0, 10, 5));
}

TEST(GeometryRect, UnionIgnoresEmptyOperands) {
  struct Case {
    const char* what;
    Rect a, b, want;
  } cases[] = {
      {"zero rect on the left", Rect(0, 0, 0, 0), Rect(1, 1, 2, 2), Rect(1, 1, 2, 2)},
      {"inverted on the left", Rect(5, 5, 1, 1), Rect(0, 0, 2, 2), Rect(0, 0, 2, 2)},
      {"empty far away on the right", Rect(1, 1, 2, 2), Rect(90, 90, 90, 95), Rect(1, 1, 2, 2)},
      {"both empty keeps the left", Rect(5, 5, 1, 1), Rect(7, 7, 7, 7), Rect(5, 5, 1, 1)},
      {"both proper", Rect(0, 5, 2, 6), Rect(1, 0, 3, 2), Rect(0, 0, 3, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty operand is dropped from the union; when both are empty, the left one comes back
    // unchanged.
    EXPECT_EQ(c.a | c.b, c.want);
  }
}

TEST(GeometryRect, AdditionMovesOrGrows) {
  const Rect r(0, 0, 10, 10);
  // Adding a number shifts every coordinate, moving the rectangle without resizing it; adding four
  // numbers adds them coordinate by coordinate, so (-0.5, -0.5, 0.5, 0.5) grows each side by half
  // a point, and any other length throws.
  const Rect moved = r + 1;
  EXPECT_EQ(moved, Rect(1, 1, 11, 11));
  EXPECT_EQ(moved.width(), r.width());

  EXPECT_EQ(r + (Box{-0.5, -0.5, 0.5, 0.5}), Rect(-0.5, -0.5, 10.5, 10.5));
  const std::vector<double> short_delta{1, 1, 1};
  EXPECT_THROW(r + std::span<const double>(short_delta), std::invalid_argument);
}

TEST(GeometryRect, EqualityWithSequences) {
  const Rect r(0, 0, 1, 1);
  EXPECT_TRUE(r == (Box{0, 0, 1, 1}));
  EXPECT_TRUE((Box{0, 0, 1, 1}) == r);
  EXPECT_FALSE(r == (Box{0, 0, 1, 2}));

  const std::vector<double> same{0, 0, 1, 1}, two{0, 0}, three{1, 2, 3};
  EXPECT_TRUE(r == std::span<const double>(same));
  // Two numbers cannot be built into a rectangle: unequal, and no exception.
  EXPECT_FALSE(Rect() == std::span<const double>(two));
  // Any other count builds the zero rectangle, and compares as one.
  EXPECT_TRUE(Rect() == std::span<const double>(three));
  EXPECT_FALSE(r == std::span<const double>(three));

  // An empty optional never equals a rectangle.
  EXPECT_FALSE(std::optional<Rect>() == r);
  // Exact comparison: a value that went through single precision is another value.
  EXPECT_FALSE(Rect(0.1, 0, 1, 1) == Rect(f32(0.1), 0, 1, 1));
}

TEST(GeometryText, ShortestFormThatReadsBack) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1, "1.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {72.30000305175781, "72.30000305175781"},
      {100000, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.25e-7, "1.25e-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Each number prints in the shortest form that reads back exactly, with ".0" on whole values;
    // 1e15 prints in full while 1e16 becomes "1e+16", and 0.0001 stays fixed while 0.00001 becomes
    // "1e-05", with at least two exponent digits.
    EXPECT_EQ(to_string(Point(c.v, 0)), std::string("Point(") + c.want + ", 0.0)");
  }
  EXPECT_EQ(to_string(Rect(0, 0.5, 612, 792)), "Rect(0.0, 0.5, 612.0, 792.0)");

  std::ostringstream os;
  // Streaming gives the same text as to_string.
  os << Rect(1, 2, 3, 4) << ' ' << Point(1, 2);
  EXPECT_EQ(os.str(), "Rect(1.0, 2.0, 3.0, 4.0) Point(1.0, 2.0)");
}

TEST(GeometryHelpers, F32RoundsToNearestFloat) {
  // f32 rounds a double to the nearest float and returns it as a double again; the Box form rounds
  // each element.
  EXPECT_EQ(f32(0.1), 0.10000000149011612);
  EXPECT_EQ(f32(72.3), 72.30000305175781);
  EXPECT_EQ(f32(Box{0.1, 72.3, 1, -0.1}), (Box{0.10000000149011612, 72.30000305175781, 1, -0.10000000149011612}));
  // Halfway between two floats goes to the even one, in both directions.
  EXPECT_EQ(f32(1 + 0x1p-24), 1.0);
  EXPECT_EQ(f32(1 + 3 * 0x1p-24), 1 + 0x1p-22);
  // Just past the largest float still rounds to it; far past becomes infinite.
  const double flt_max = std::numeric_limits<float>::max();
  // The float step at the largest float is 2^104, so adding 2^100 stays under half a step and
  // rounds back down.
  EXPECT_EQ(f32(flt_max + 0x1p100), flt_max);
  EXPECT_EQ(f32(1e39), std::numeric_limits<double>::infinity());
  EXPECT_EQ(f32(-1e39), -std::numeric_limits<double>::infinity());
}

TEST(GeometryHelpers, QuadBboxOfGlyphs) {
  struct Case {
    const char* what;
    Box got, want;
  } cases[] = {
      // Origin (10, 100), advance to x 16, ascender 8 up, descender 2 down (y grows down).
      {"upright", quad_bbox(10, 100, 16, 100, 0, -8, 0, 2), {10, 92, 16, 102}},
      // Turned by 90 degrees: the advance runs down the page.
      {"rotated", quad_bbox(10, 100, 10, 106, 8, 0, -2, 0), {8, 100, 18, 106}},
      // Advancing leftwards, as a mirrored text matrix does.
      {"mirrored", quad_bbox(16, 100, 10, 100, 0, -8, 0, 2), {10, 92, 16, 102}},
      // Italic slant: the ascender leans right beyond the advance end.
      {"slanted", quad_bbox(0, 10, 5, 10, 3, -8, -1, 2), {-1, 2, 8, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(GeometryHelpers, UnionSkipsOnlyInvertedBoxes) {
  // union_ skips a box only when x0 > x1 or y0 > y1; zero-width or zero-height boxes still count,
  // the first kept box seeds the result so the origin is never pulled in, and nothing kept gives
  // all zeros.
  struct Case {
    const char* what;
    Box got, want;
  } cases[] = {
      {"inverted skipped, zero width kept", union_({{0, 0, 0, 10}, {5, 5, 4, 6}}), {0, 0, 0, 10}},
      {"nothing", union_({}), {0, 0, 0, 0}},
      {"only inverted", union_({{5, 5, 4, 6}, {1, 3, 2, 1}}), {0, 0, 0, 0}},
      {"away from the origin", union_({{5, 5, 6, 6}}), {5, 5, 6, 6}},
      {"inverted first", union_({{9, 9, 1, 1}, {5, 5, 6, 6}}), {5, 5, 6, 6}},
      {"zero height counts", union_({{0, 4, 5, 4}, {10, 10, 12, 12}}), {0, 4, 12, 12}},
      {"negative coordinates", union_({{-3, -2, -1, -1}, {-5, -4, -4, -3}}), {-5, -4, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  const std::vector<Box> boxes{{1, 1, 2, 2}, {3, 0, 4, 1}};
  // A vector of boxes is accepted as well as a braced list.
  EXPECT_EQ(union_(boxes), (Box{1, 0, 4, 2}));
}

TEST(GeometryHelpers, MatMulAppliesFirstThenSecond) {
  const Matrix translate{1, 0, 0, 1, 10, 0};
  const Matrix scale{2, 0, 0, 2, 0, 0};
  // mat_mul(a, b) applies a first and then b: translating by 10 and then scaling by 2 gives a
  // translation of 20, while the other order leaves 10.
  EXPECT_EQ(mat_mul(translate, scale), (Matrix{2, 0, 0, 2, 20, 0}));
  EXPECT_EQ(mat_mul(scale, translate), (Matrix{2, 0, 0, 2, 10, 0}));

  // Every entry different, so a swapped b/c or a transposed product shows.
  const Matrix m1{1, 2, 3, 5, 7, 11};
  const Matrix m2{-2, 3, 4, -1, 6, -8};
  EXPECT_EQ(mat_mul(m1, IDENTITY), m1);
  EXPECT_EQ(mat_mul(IDENTITY, m1), m1);
  // Three points not on one line fix an affine map, so agreement on these points shows the product
  // equals applying m1 and then m2.
  for (Point p : {Point(0, 0), Point(1, 0), Point(0, 1), Point(-3, 7)}) {
    SCOPED_TRACE(to_string(p));
    EXPECT_EQ(map_point(mat_mul(m1, m2), p), map_point(m2, map_point(m1, p)));
  }
}

TEST(GeometryHelpers, ApplyRectBoundsTheMappedCorners) {
  struct Case {
    const char* what;
    Matrix m;
    Box lbrt, want;
  } cases[] = {
      {"identity", IDENTITY, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"quarter turn", {0, 1, -1, 0, 0, 0}, {0, 0, 2, 1}, {-1, 0, 0, 2}},
      {"scale and move", {2, 0, 0, 3, 10, 20}, {1, 1, 2, 2}, {12, 23, 14, 26}},
      // A flip maps bottom above top; the result is still ordered and not moved to page space.
      {"flip", {1, 0, 0, -1, 0, 792}, {0, 0, 612, 100}, {0, 692, 612, 792}},
      {"shear", {1, 0, 1, 1, 0, 0}, {0, 0, 2, 2}, {0, 0, 4, 2}},
  };
  // apply_rect maps all four corners and returns their ordered bounds; the quarter turn sends (x,
  // y) to (-y, x), so (0, 0, 2, 1) lands on (0, 0), (0, 2), (-1, 0) and (-1, 2), bounded by (-1,
  // 0, 0, 2).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(apply_rect(c.m, c.lbrt), c.want);
    // The four-number overload must give the same result as the Box overload.
    EXPECT_EQ(apply_rect(c.m, c.lbrt[0], c.lbrt[1], c.lbrt[2], c.lbrt[3]), c.want);
  }
}

}  // namespace
}  // namespace qd::pdf
