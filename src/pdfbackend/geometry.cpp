#include "pdfbackend/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace qd::pdf {

namespace {

// Negative indices count from the end, as callers index boxes like sequences.
std::size_t checked_index(int i, std::size_t n, const char* what) {
  const long long k = i < 0 ? static_cast<long long>(i) + static_cast<long long>(n) : i;
  if (k < 0 || k >= static_cast<long long>(n)) {
    throw std::out_of_range(std::string(what) + " index out of range");
  }
  return static_cast<std::size_t>(k);
}

// Shortest digits that read back, fixed notation for magnitudes from 1e-4 up to
// 1e16 and scientific outside them, so that 100000.0 does not turn into 1e+05
// in a log line; integral values keep a ".0" so they read as coordinates.
void append_number(std::string& out, double v) {
  char buf[64];
  const double mag = std::fabs(v);
  const bool fixed = mag == 0 || (mag >= 1e-4 && mag < 1e16);
  const auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  if (std::isfinite(v) && text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

Point::Point(std::span<const double> xy) {
  if (xy.size() != 2) throw std::invalid_argument("a point needs exactly two numbers");
  x = xy[0];
  y = xy[1];
}

double Point::operator[](int i) const { return checked_index(i, 2, "Point") == 0 ? x : y; }
double& Point::operator[](int i) { return checked_index(i, 2, "Point") == 0 ? x : y; }

Rect::Rect(std::span<const double> coords) {
  if (coords.size() == 2) throw std::invalid_argument("a rectangle needs two points, not two numbers");
  if (coords.size() == 4) *this = Rect(coords[0], coords[1], coords[2], coords[3]);
}

double Rect::operator[](int i) const { return to_array()[checked_index(i, 4, "Rect")]; }

double& Rect::operator[](int i) {
  switch (checked_index(i, 4, "Rect")) {
    case 0: return x0;
    case 1: return y0;
    case 2: return x1;
    default: return y1;
  }
}

double Rect::width() const { return std::max(0.0, x1 - x0); }
double Rect::height() const { return std::max(0.0, y1 - y0); }
bool Rect::is_empty() const { return x0 >= x1 || y0 >= y1; }

bool Rect::is_infinite() const {
  constexpr double far = 1e30;
  return x0 <= -far && y0 <= -far && x1 >= far && y1 >= far;
}

double Rect::get_area() const { return is_empty() ? 0.0 : (x1 - x0) * (y1 - y0); }

bool Rect::intersects(const Rect& o) const {
  if (is_empty() || o.is_empty()) return false;
  return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
}

bool Rect::contains(const Rect& o) const {
  return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1;
}

bool operator==(const Rect& a, std::span<const double> b) {
  if (b.size() == 2) return false;
  return a == Rect(b);
}

Rect operator&(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Rect operator|(const Rect& a, const Rect& b) {
  if (b.is_empty()) return a;
  if (a.is_empty()) return b;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect operator+(const Rect& a, double d) { return {a.x0 + d, a.y0 + d, a.x1 + d, a.y1 + d}; }

Rect operator+(const Rect& a, std::span<const double> delta) {
  if (delta.size() < 4) throw std::invalid_argument("a rectangle offset needs four numbers");
  return {a.x0 + delta[0], a.y0 + delta[1], a.x1 + delta[2], a.y1 + delta[3]};
}

std::string to_string(const Point& p) {
  std::string s = "Point(";
  append_number(s, p.x);
  s += ", ";
  append_number(s, p.y);
  s += ')';
  return s;
}

std::string to_string(const Rect& r) {
  std::string s = "Rect(";
  append_number(s, r.x0);
  for (double v : {r.y0, r.x1, r.y1}) {
    s += ", ";
    append_number(s, v);
  }
  s += ')';
  return s;
}

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << to_string(p); }
std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << to_string(r); }

namespace detail {

// The conversion below relies on IEEE rounding (nearest, ties to even) and on
// out-of-range values becoming infinities rather than anything else.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

Box f32(const Box& box) { return {f32(box[0]), f32(box[1]), f32(box[2]), f32(box[3])}; }

Box quad_bbox(double px, double py, double qx, double qy, double ax, double ay, double dx,
              double dy) {
  const auto [x0, x1] = std::minmax({px + dx, qx + dx, px + ax, qx + ax});
  const auto [y0, y1] = std::minmax({py + dy, qy + dy, py + ay, qy + ay});
  return {x0, y0, x1, y1};
}

Box union_(std::span<const Box> boxes) {
  bool any = false;
  Box u{0, 0, 0, 0};
  for (const Box& b : boxes) {
    if (b[2] < b[0] || b[3] < b[1]) continue;
    if (!any) {
      u = b;
      any = true;
      continue;
    }
    u = {std::min(u[0], b[0]), std::min(u[1], b[1]), std::max(u[2], b[2]), std::max(u[3], b[3])};
  }
  return u;
}

Box union_(std::initializer_list<Box> boxes) {
  return union_(std::span<const Box>(boxes.begin(), boxes.size()));
}

Matrix mat_mul(const Matrix& m1, const Matrix& m2) {
  const auto [a1, b1, c1, d1, e1, f1] = m1;
  const auto [a2, b2, c2, d2, e2, f2] = m2;
  return {a1 * a2 + b1 * c2,      a1 * b2 + b1 * d2,      c1 * a2 + d1 * c2,
          c1 * b2 + d1 * d2,      e1 * a2 + f1 * c2 + e2, e1 * b2 + f1 * d2 + f2};
}

Box apply_rect(const Matrix& m, double l, double b, double r, double t) {
  const auto mx = [&](double x, double y) { return m[0] * x + m[2] * y + m[4]; };
  const auto my = [&](double x, double y) { return m[1] * x + m[3] * y + m[5]; };
  const auto [x0, x1] = std::minmax({mx(l, b), mx(r, b), mx(l, t), mx(r, t)});
  const auto [y0, y1] = std::minmax({my(l, b), my(r, b), my(l, t), my(r, t)});
  return {x0, y0, x1, y1};
}

Box apply_rect(const Matrix& m, const Box& lbrt) {
  return apply_rect(m, lbrt[0], lbrt[1], lbrt[2], lbrt[3]);
}

}  // namespace detail
}  // namespace qd::pdf
