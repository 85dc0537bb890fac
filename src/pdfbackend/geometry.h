#pragma once
// Points, rectangles, boxes and matrices shared by the PDF layer and the engine.
//
// Page coordinates: PDF points, origin at the top-left corner of the page box,
// y growing downwards, the page's /Rotate not applied. A box of four numbers is
// (left, top, right, bottom) in page coordinates, or (left, bottom, right, top)
// while still in PDF user space.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>

namespace qd::pdf {

using Box = std::array<double, 4>;

// (a, b, c, d, e, f) is the 3x3 matrix with rows (a b 0), (c d 0), (e f 1)
// applied to row vectors, as PDF does: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix IDENTITY{1, 0, 0, 1, 0, 0};

struct Point {
  double x = 0;
  double y = 0;

  Point() = default;
  Point(double x_, double y_) : x(x_), y(y_) {}
  // Throws std::invalid_argument unless the sequence holds exactly two numbers.
  explicit Point(std::span<const double> xy);

  static constexpr std::size_t size() { return 2; }
  // 0 and 1, or -1 and -2 from the end; anything else throws std::out_of_range.
  double operator[](int i) const;
  double& operator[](int i);
  std::array<double, 2> to_array() const { return {x, y}; }

  friend bool operator==(const Point&, const Point&) = default;
};

// Never normalised: an inverted rectangle (x1 < x0 or y1 < y0) is what an empty
// intersection yields, and callers rely on seeing it.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;

  Rect() = default;
  Rect(double x0_, double y0_, double x1_, double y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {}
  Rect(const Point& top_left, const Point& bottom_right)
      : x0(top_left.x), y0(top_left.y), x1(bottom_right.x), y1(bottom_right.y) {}
  // Implicit so that a span's or a block's box can go wherever a Rect is expected.
  Rect(const Box& b) : x0(b[0]), y0(b[1]), x1(b[2]), y1(b[3]) {}
  // Four numbers give those coordinates; two numbers cannot be two points and
  // throw std::invalid_argument; any other count gives the zero rectangle.
  explicit Rect(std::span<const double> coords);

  static constexpr std::size_t size() { return 4; }
  // 0 to 3, or -1 to -4 from the end; anything else throws std::out_of_range.
  double operator[](int i) const;
  double& operator[](int i);
  Box to_array() const { return {x0, y0, x1, y1}; }

  // Never negative, even for an inverted rectangle.
  double width() const;
  double height() const;
  // Zero width or height counts as empty, as does an inverted rectangle.
  bool is_empty() const;
  bool is_infinite() const;
  double get_area() const;
  // A proper overlap: rectangles that only share an edge do not intersect.
  bool intersects(const Rect& other) const;
  // Borders included; emptiness of other is not tested.
  bool contains(const Rect& other) const;

  friend bool operator==(const Rect&, const Rect&) = default;
  friend bool operator==(const Rect& a, const Box& b) { return a == Rect(b); }
  // Compared after construction from the sequence; a sequence construction
  // rejects (two numbers) is unequal rather than an error.
  friend bool operator==(const Rect& a, std::span<const double> b);

  // Not normalised: disjoint rectangles give an inverted result.
  friend Rect operator&(const Rect& a, const Rect& b);
  // An empty operand is ignored rather than stretching the other towards it.
  friend Rect operator|(const Rect& a, const Rect& b);
  // Moves the rectangle by (d, d); it does not grow it.
  friend Rect operator+(const Rect& a, double d);
  // Coordinate by coordinate, so (-0.5, -0.5, 0.5, 0.5) grows by half a point on
  // every side. Fewer than four numbers throw std::invalid_argument.
  friend Rect operator+(const Rect& a, std::span<const double> delta);
};

// "Point(1.0, 2.0)" / "Rect(0.0, 0.0, 1.0, 1.0)", each number in the shortest
// form that reads back to the same double.
std::string to_string(const Point& p);
std::string to_string(const Rect& r);
std::ostream& operator<<(std::ostream& os, const Point& p);
std::ostream& operator<<(std::ostream& os, const Rect& r);

namespace detail {

// Through a 32-bit float and back: character boxes and origins are handed out in
// that precision because the engine's thresholds were tuned on such numbers.
// Values beyond the float range become infinities.
double f32(double v);
Box f32(const Box& box);

// Bounding box of p + d, q + d, p + a, q + a: for a glyph, its origin p, its
// advance end q, its ascender vector a and its descender vector d.
Box quad_bbox(double px, double py, double qx, double qy, double ax, double ay, double dx,
              double dy);

// Inverted boxes are skipped, but zero-width ones (marks, zero-width spaces) count;
// (0, 0, 0, 0) when none counts.
Box union_(std::span<const Box> boxes);
Box union_(std::initializer_list<Box> boxes);

// m1 first, then m2.
Matrix mat_mul(const Matrix& m1, const Matrix& m2);

// Bounding box of the four corners mapped by m, in m's target space; no flip to
// page coordinates happens here.
Box apply_rect(const Matrix& m, double l, double b, double r, double t);
Box apply_rect(const Matrix& m, const Box& lbrt);

}  // namespace detail
}  // namespace qd::pdf
