#pragma once
// A page's structured text: blocks of lines of spans of characters, each level
// with its box, in page coordinates (points, top-left origin, y down, the
// page's /Rotate not applied). Two kinds differ only in the spans: "dict"
// spans carry their text, "rawdict" spans their characters.
//
// Also the per-run trace records the text ownership analysis reads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pdfbackend/geometry.h"

namespace qd::pdf {

// Single precision on purpose (see detail::f32): the engine's thresholds were
// set on numbers of that precision.
struct TextChar {
  Point origin;
  Box bbox{};
  char32_t c = 0;
  // One of the code points a glyph's text expands to beyond its first (not
  // part of the structured text's output): it belongs to that glyph, whereas a
  // glyph of no width of its own (a producer's zero-advance glyph) stays put.
  bool extra = false;
  // A space the text model put in for a gap between glyphs; the producer drew none.
  bool implied = false;
  // Only the glyph's code taken for a character: the font has no ToUnicode
  // entry for it and no glyph name that means anything. Such a character is
  // what the glyph shows only where the font's codes happen to follow ASCII.
  bool bare = false;
  // The box stood upright on the glyph's baseline. A glyph slanted by its
  // text matrix (an oblique made from an upright face) leans over its
  // neighbours, and its `bbox` with it: gaps between words are measured
  // upright.
  Box upright{};
};

struct TextSpan {
  double size = 0;        // points, of the span's first character
  int flags = 0;          // FLAG_* of the font, plus FLAG_SUPERSCRIPT for raised text
  int bidi = 0;           // always 0
  int char_flags = 0;     // render-mode bits, 8 for a bold font, 512 for a synthetic space
  std::string font;       // the font's name
  std::uint32_t color = 0;  // 0xRRGGBB
  int alpha = 255;        // 0 to 255
  double ascender = 0;    // em
  double descender = 0;   // em, negative below the baseline
  Point origin;           // the first character's origin, full precision
  Box bbox{};
  std::vector<TextChar> chars;  // "rawdict" only
  std::string text;             // "dict" only, UTF-8
};

struct TextLine {
  std::vector<TextSpan> spans;
  int wmode = 0;  // always 0
  Point dir;      // unit writing direction of the line's first glyph, y down
  Box bbox{};
};

enum class BlockType { text = 0, image = 1 };

struct TextBlock {
  BlockType type = BlockType::text;
  int number = 0;  // position in the page's blocks
  Box bbox{};      // an image's clipped box, or the union of the lines' boxes
  std::vector<TextLine> lines;  // text blocks only; never empty there
};

struct TextPage {
  double width = 0;   // unrotated page size, points
  double height = 0;
  std::vector<TextBlock> blocks;
  bool chars = false;  // "rawdict": spans hold characters, not text
};

// What get_text gives: the plain text for "text", the page's cached
// structure otherwise. Callers read the structure; it is shared and const.
using TextResult = std::variant<std::string, std::shared_ptr<const TextPage>>;

// How much a page's structured text holds per span.
enum class TextDetail { spans, characters };

// A page's structured text already built, by kind; "text" is read off "dict".
struct TextCache {
  std::shared_ptr<const TextPage> dict;
  std::shared_ptr<const TextPage> rawdict;
};

// One per text run that still has a glyph, in run order.
struct TraceRecord {
  int type = 0;          // render mode 0 to 7; 3 for every run of a page whose text was hidden
  double opacity = 1.0;  // fill opacity, stroke opacity for modes 1 and 5
  Box bbox{};            // glyph boxes one em tall, united
  std::string font;
  std::array<double, 3> color{};  // r, g, b in 0.0 to 1.0, from the fill colour
  int seqno = 0;                  // the run's index on the page
};

namespace detail {

// Every line of every text block, spans joined, one line feed after each line.
std::string plain_text(const TextPage& page);

}  // namespace detail
}  // namespace qd::pdf
