// A line's spans from its characters: consecutive characters that share
// font, size, flags, colour, opacity and render mode form one span.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "pdfbackend/text_build.h"
#include "text/text.h"

namespace qd::pdf::detail {

namespace {

const FontInfo& font_of(const Run& run) { return run.font ? *run.font : FALLBACK; }

struct SpanKey {
  std::string_view font;
  double size = 0;
  int flags = 0;
  std::uint32_t color = 0;
  double opacity = 0;
  int char_flags = 0;
  friend bool operator==(const SpanKey&, const SpanKey&) = default;
};

double rounded(double v, double scale) { return std::nearbyint(v * scale) / scale; }

// Tan of the lean, at least, of a glyph drawn slanted by its text matrix for
// it to count as italic: a synthetic oblique leans about 0.2.
constexpr double SLANTED = 0.1;

// A glyph's ascender and descender stood upright on its baseline, and how far
// the text matrix leans them along it (tan of the angle): a slanted matrix
// makes an oblique of an upright face.
struct Lean {
  double ax = 0, ay = 0, dx = 0, dy = 0;
  double slant = 0;
};

// `ux`, `uy`: the line's direction. A blank leans nothing: it shows no ink.
Lean lean_of(const WorkChar& wc, double ux, double uy) {
  Lean out{wc.ax, wc.ay, wc.dx, wc.dy, 0.0};
  if (qd::text::is_space(wc.c)) return out;
  const double a_along = wc.ax * ux + wc.ay * uy, d_along = wc.dx * ux + wc.dy * uy;
  out.ax -= a_along * ux, out.ay -= a_along * uy;
  out.dx -= d_along * ux, out.dy -= d_along * uy;
  const double height = std::hypot(out.ax, out.ay);
  if (height > 0) out.slant = a_along / height;
  return out;
}

}  // namespace

TextLine line_dict(const WorkLine& line, std::span<const Run> runs, bool keep_chars) {
  TextLine out;
  out.dir = Point(line.dirx, line.diry);
  const bool horizontal = std::abs(line.diry) < 0.001 && line.dirx > 0;
  const double base_y = line.chars.empty() ? 0.0 : line.chars.front().py;

  std::vector<Box> char_boxes;
  std::vector<Box> span_boxes;
  auto close_span = [&] {
    if (out.spans.empty()) return;
    out.spans.back().bbox = union_(std::span<const Box>(char_boxes));
    span_boxes.push_back(out.spans.back().bbox);
    char_boxes.clear();
  };

  // Colours resolve per run, not per character: a run's characters share them.
  int colored_run = -1;
  std::uint32_t color = 0;
  double opacity = 1.0;
  SpanKey previous;
  bool slanted = false;
  for (const WorkChar& wc : line.chars) {
    const Run& run = runs[static_cast<std::size_t>(wc.run)];
    const FontInfo& font = font_of(run);
    if (wc.run != colored_run) {
      colored_run = wc.run;
      if (run.mode == 1 || run.mode == 5) {
        color = run.stroke ? *run.stroke : fallback_rgb(&run.scs, run.scolor);
        opacity = run.salpha;
      } else {
        color = run.fill ? *run.fill : fallback_rgb(&run.ncs, run.ncolor);
        opacity = run.alpha;
      }
      if (run.mode == 3 || run.mode == 7) opacity = 0.0;
    }
    int flags = font.flags;
    if (horizontal && wc.py < base_y - 0.1 * wc.size) flags |= FLAG_SUPERSCRIPT;
    const Lean lean = lean_of(wc, line.dirx, line.diry);
    // A space between slanted words belongs with them.
    if (!qd::text::is_space(wc.c)) slanted = std::abs(lean.slant) >= SLANTED;
    if (slanted) flags |= FLAG_ITALIC;
    int char_flags = run.mode >= 0 && run.mode < static_cast<int>(CHAR_FLAGS.size())
                         ? CHAR_FLAGS[static_cast<std::size_t>(run.mode)]
                         : 16;
    if (font.flags & FLAG_BOLD) char_flags += CHAR_FLAG_BOLD;
    if (wc.synthetic) char_flags += CHAR_FLAG_SYNTHETIC;

    const SpanKey key{font.name, rounded(wc.size, 1e4), flags, color, rounded(opacity, 1e3), char_flags};
    if (out.spans.empty() || !(key == previous)) {
      close_span();
      TextSpan& span = out.spans.emplace_back();
      span.size = wc.size;
      span.flags = flags;
      span.char_flags = char_flags;
      span.font = font.name;
      span.color = color;
      span.alpha = static_cast<int>(std::nearbyint(opacity * 255));
      span.ascender = font.ascender;
      span.descender = font.descender;
      span.origin = Point(wc.px, wc.py);
      previous = key;  // its font name lives in the run's FontInfo, which outlives the line
    }
    const Box box = f32(quad_bbox(wc.px, wc.py, wc.qx, wc.qy, wc.ax, wc.ay, wc.dx, wc.dy));
    char_boxes.push_back(box);
    TextSpan& span = out.spans.back();
    if (keep_chars) {
      TextChar& ch = span.chars.emplace_back(TextChar{Point(f32(wc.px), f32(wc.py)), box, wc.c, wc.extra, wc.implied, wc.bare});
      ch.upright = lean.slant == 0 ? box : f32(quad_bbox(wc.px, wc.py, wc.qx, wc.qy, lean.ax, lean.ay, lean.dx, lean.dy));
    } else {
      span.text += qd::text::u32_to_utf8(std::u32string_view(&wc.c, 1));
    }
  }
  close_span();
  out.bbox = union_(std::span<const Box>(span_boxes));
  return out;
}

}  // namespace qd::pdf::detail
