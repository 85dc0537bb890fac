#pragma once
// The engine's picture of one PDF page: its size, its text as lines of spans, a
// few counts, and what later steps attach (background, ruling lines, scan text).
// Coordinates are points from the page's top-left corner, y growing downwards.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qd::fonts {
class Face;
}

namespace qd::engine {

// x0, y0, x1, y1.
using Box = std::array<double, 4>;

// A span's baseline this many points or more off its line's is raised or
// lowered text; the Word file's unit is half a point.
inline constexpr double MIN_RISE = 0.5;

// One run of text in one font, size and colour.
struct Span {
  std::string text;  // UTF-8, logical order
  Box bbox{};
  std::string font;         // the PDF font name, subset prefix included
  double size = 0.0;        // points, one decimal
  std::uint32_t color = 0;  // 0xRRGGBB
  bool bold = false;
  bool italic = false;
  // How wide each space of text stands on the page, in points along the line
  // and in text's order, where extraction measured the gaps between words; a
  // justified line's spaces are wider than its font's. Empty when unknown.
  std::vector<double> space_widths{};
  // Points the span's baseline stands above the line's (below it when
  // negative): a superscript, an index, a footnote's mark.
  double rise = 0.0;

  // Holds any right-to-left character.
  bool rtl() const;
};

// The baseline's unit vector in page coordinates.
struct Direction {
  double dx = 1.0;
  double dy = 0.0;
};

struct Line {
  std::vector<Span> spans;  // logical (reading) order
  Box bbox{};
  Direction direction;
  // The paragraph direction the line was read in, when extraction decided it:
  // a right-to-left line may begin with a Latin word.
  std::optional<bool> base_rtl;
  // Where the line's first glyphs stand, when extraction saw their origins
  // and the line runs along one of the page's axes: the page y of their
  // baseline for a line across the page (either way), its page x for a line
  // up or down it. The box alone does not tell, since fonts differ in how far
  // their boxes reach below the baseline.
  std::optional<double> baseline;

  // Degrees counter-clockwise as seen on the page: text running up the page is 90.
  double angle() const;
  // The spans' texts concatenated.
  std::string text() const;
  // base_rtl when set, else the base direction of text() by its first strong character.
  bool rtl() const;
  // The largest span size; 10.0 for a line without spans.
  double size() const;
};

// Later steps keep or drop lines by identity and recolour spans in place, so a
// line is shared, never copied, once the page model holds it.
using LinePtr = std::shared_ptr<Line>;

// Faces found by glyph shape for a page's fonts without a usable name, by
// (span font name as given, size rounded half to even).
using IdentifiedFaces = std::map<std::pair<std::string, int>, const qd::fonts::Face*>;

// A horizontal line no block of text may reach over, on the page as shown
// (points, y down): a drawn rule, or the top or bottom edge of a shaded band.
struct Rule {
  double y = 0.0;
  double x0 = 0.0, x1 = 0.0;
  // A band's edge parts only lines it spans the width of: a word's highlight
  // is a band too, and parts nothing.
  bool spanning = false;
  friend bool operator==(const Rule&, const Rule&) = default;
};

struct PageModel {
  int number = 0;      // PDF page number, from 1
  double width = 0.0;  // displayed page size, points
  double height = 0.0;
  std::vector<LinePtr> lines;
  int n_vector = 0;  // drawings on the page
  int n_images = 0;
  int n_chars = 0;                                      // characters in all lines after extraction
  std::optional<std::vector<std::uint8_t>> background;  // PNG of the artwork
  bool picture_only = false;
  std::vector<Rule> rules;          // horizontal ruling lines and shaded bands' edges
  std::vector<LinePtr> scan_lines;  // hidden text layer of a scanned page
  IdentifiedFaces identified;       // the faces its runs are written and measured in

  // The texts of scan_lines joined by line feeds.
  std::string scan_text() const;
  // Only images: no text and no drawings.
  bool is_raster_only() const;
  bool is_vector_heavy() const;
};

}  // namespace qd::engine
