// Structured text from the flat glyph stream, in one pass: every decision
// reads only the previous glyph's state and the current line.
#include "pdfbackend/text_build.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qd::pdf::detail {

namespace {

struct CharClass {
  std::int8_t dir = -1;
  bool mark = false;
  bool white = false;
};

CharClass classify(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  const UCharDirection bidi = u_charDirection(cp);
  CharClass k;
  k.mark = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
  switch (bidi) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER: k.dir = 1; break;
    case U_LEFT_TO_RIGHT:
    case U_EUROPEAN_NUMBER: k.dir = 0; break;
    default: k.dir = -1; break;
  }
  k.white = type == U_SPACE_SEPARATOR || bidi == U_WHITE_SPACE_NEUTRAL || bidi == U_BLOCK_SEPARATOR ||
            bidi == U_SEGMENT_SEPARATOR;
  return k;
}

// The first 4096 code points reach from Latin through Hebrew and Arabic to the
// Indic scripts: nearly every glyph of a page. Built once, read without a lock;
// the rest go to ICU's own tables each time.
constexpr char32_t MEMO_SIZE = 4096;

const std::array<CharClass, MEMO_SIZE>& memo() {
  static const auto table = [] {
    std::array<CharClass, MEMO_SIZE> t{};
    for (char32_t c = 0; c < MEMO_SIZE; ++c) t[c] = classify(c);
    return t;
  }();
  return table;
}

CharClass class_of(char32_t c) { return c < MEMO_SIZE ? memo()[c] : classify(c); }

const FontInfo& font_of(const Run& run) { return run.font ? *run.font : FALLBACK; }

}  // namespace

bool is_mark(char32_t c) { return class_of(c).mark; }
int direction(char32_t c) { return class_of(c).dir; }
bool is_white(char32_t c) { return class_of(c).white; }

TextPage build_text(std::span<const GlyphEntry> stream, std::span<const Run> runs, double width, double height,
                    bool keep_chars) {
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  struct Entry {
    std::size_t line = NONE;  // NONE for an image
    Box image{};
  };
  std::vector<WorkLine> lines;
  std::vector<Entry> sequence;
  std::size_t current = NONE;
  bool moved = false;  // pen and lag are set
  double pen_x = 0, pen_y = 0, lag_x = 0, lag_y = 0;
  bool has_last = false;
  char32_t last_char = 0;
  int last_dir = 0;
  int block = -1;
  bool image_pending = false;
  int prev_dir = 0;
  bool has_prev_bt = false;
  int prev_bt = 0;

  for (const GlyphEntry& entry : stream) {
    if (const auto* image = std::get_if<ImageMarker>(&entry)) {
      const Box& b = image->box;
      if (b[2] <= 0 || b[3] <= 0 || b[0] >= width || b[1] >= height) continue;
      sequence.push_back(Entry{NONE, b});
      current = NONE;
      image_pending = true;
      continue;
    }
    const GlyphRecord& g = std::get<GlyphRecord>(entry);

    // Neutral characters (spaces, punctuation) follow the text around them,
    // but only within one text object.
    const CharClass k = class_of(g.c);
    int dir = k.dir;
    if (dir < 0) dir = has_prev_bt && prev_bt == g.bt ? prev_dir : 0;
    prev_dir = dir;
    prev_bt = g.bt;
    has_prev_bt = true;

    if (g.run < 0 || static_cast<std::size_t>(g.run) >= runs.size()) continue;
    const Run& run = runs[static_cast<std::size_t>(g.run)];
    if (!run.alive) continue;
    const FontInfo& font = font_of(run);

    const Box box = quad_bbox(g.px, g.py, g.qx, g.qy, g.ax, g.ay, g.dx, g.dy);
    if (box[2] < 0 || box[3] < 0 || box[0] > width || box[1] > height) continue;
    if (g.clip) {
      // The font's box reaches well beyond the ink; tested on it, a line
      // clipped just above or below would still be taken for visible.
      const double kt = font.ascender != 0 ? INK_TOP / font.ascender : 0.0;
      const double kb = font.descender < 0 ? INK_BOTTOM / -font.descender : 0.0;
      const Box ink = quad_bbox(g.px, g.py, g.qx, g.qy, kt * g.ax, kt * g.ay, kb * g.dx, kb * g.dy);
      const Box& c = *g.clip;
      if (ink[2] < c[0] || ink[0] > c[2] || ink[3] < c[1] || ink[1] > c[3]) continue;
    }

    if (g.extra || (k.mark && current != NONE)) {
      if (current == NONE) continue;
      lines[current].chars.push_back(
          WorkChar{g.c, pen_x, pen_y, pen_x, pen_y, g.ax, g.ay, g.dx, g.dy,
                   g.size, g.run, dir, false, g.extra, false, g.bare});
      // A mark is not a character of its own for the space rule: one drawn
      // after a space, its letter still to come (a shaper's visual order puts
      // a word-final mark first), must not have a space implied before its
      // letter.
      if (!k.mark || !has_last) {
        has_last = true;
        last_char = g.c;
        last_dir = dir;
      }
      continue;
    }

    const double size = g.size != 0 ? g.size : 1.0;
    if (current != NONE && has_last && last_char == g.c && moved &&
        std::hypot(g.px - lag_x, g.py - lag_y) < DUPLICATE * size) {
      continue;
    }

    bool new_line = true, new_block = false, space = false, visual = false, synthetic = false;
    if (current == NONE || g.dirx * lines[current].dirx + g.diry * lines[current].diry < SAME_DIR) {
      new_block = true;
    } else {
      const double vx = g.px - pen_x, vy = g.py - pen_y;
      const double along = (g.dirx * vx + g.diry * vy) / size;
      const double off = std::abs(-g.diry * vx + g.dirx * vy) / size;
      if (off < BASELINE_TOL) {
        if (dir != last_dir) {
          new_line = false;
        } else if (dir == 1) {
          // Right to left: drawn in reading order, each glyph ends where the
          // previous began (back); drawn in visual order, each begins where
          // the previous ended (along).
          const double back = (g.dirx * (lag_x - g.qx) + g.diry * (lag_y - g.qy)) / size;
          if (std::abs(back) < TOUCH) {
            new_line = false;
          } else if (std::abs(along) < TOUCH) {
            new_line = false, visual = true;
          } else if (back > 0 && back < WORD_GAP) {
            new_line = false, space = true;
          } else if (along > -WORD_GAP && along < 0) {
            new_line = false;
          } else if (along > 0 && along < WORD_GAP) {
            new_line = false, space = true, visual = true;
          }
        } else {
          if (std::abs(along) < TOUCH || (along > -WORD_GAP && along < 0)) {
            new_line = false;
          } else if (along > 0 && along < WORD_GAP) {
            new_line = false, space = true, synthetic = along >= SYNTHETIC_GAP;
          }
        }
      } else if (off > BLOCK_GAP) {
        new_block = true;
      }
    }

    if (new_block || image_pending || current == NONE) {
      ++block;
      image_pending = false;
      new_line = true;
    }
    if (new_line) {
      WorkLine& line = lines.emplace_back();
      line.dirx = g.dirx;
      line.diry = g.diry;
      line.block = block;
      current = lines.size() - 1;
      sequence.push_back(Entry{current, {}});
    }
    WorkLine& line = lines[current];
    // A line written leftwards (a mirrored text matrix, as OCR layers of
    // right-to-left scans use) is drawn right to left on the page: its stream
    // order is already the reading order, and reversing it would garble it.
    if (visual && line.dirx >= 0) line.visual = true;
    if (space && has_last && !class_of(last_char).white && !k.white) {
      line.chars.push_back(WorkChar{U' ', pen_x, pen_y, g.px, g.py, g.ax, g.ay, g.dx, g.dy, size, g.run,
                                    dir == 1 ? 1 : 0, synthetic, false, true});
    }
    line.chars.push_back(WorkChar{g.c, g.px, g.py, g.qx, g.qy, g.ax, g.ay, g.dx,
                                  g.dy, size, g.run, dir, false, false, false,
                                  g.bare});
    has_last = true;
    last_char = g.c;
    last_dir = dir;
    lag_x = g.px, lag_y = g.py;
    pen_x = g.qx, pen_y = g.qy;
    moved = true;
  }

  // Right-to-left stretches of a line drawn in visual order back to reading
  // order; left-to-right characters (European digits among them) stay put.
  for (WorkLine& line : lines) {
    if (!line.visual) continue;
    auto& chars = line.chars;
    for (auto it = chars.begin(); it != chars.end();) {
      if (it->dir != 1) {
        ++it;
        continue;
      }
      auto end = std::find_if(it, chars.end(), [](const WorkChar& c) { return c.dir != 1; });
      std::reverse(it, end);
      it = end;
    }
  }

  TextPage page;
  page.width = width;
  page.height = height;
  page.chars = keep_chars;
  bool in_block = false;
  int started_for = 0;
  for (const Entry& e : sequence) {
    const int number = static_cast<int>(page.blocks.size());
    if (e.line == NONE) {
      page.blocks.push_back(TextBlock{BlockType::image, number, e.image, {}});
      in_block = false;
      continue;
    }
    const WorkLine& line = lines[e.line];
    if (!in_block || started_for != line.block) {
      page.blocks.push_back(TextBlock{BlockType::text, number, {}, {}});
      in_block = true;
      started_for = line.block;
    }
    page.blocks.back().lines.push_back(line_dict(line, runs, keep_chars));
  }
  std::vector<Box> boxes;
  for (TextBlock& b : page.blocks) {
    if (b.type != BlockType::text) continue;
    boxes.clear();
    for (const TextLine& l : b.lines) boxes.push_back(l.bbox);
    b.bbox = union_(std::span<const Box>(boxes));
  }
  return page;
}

}  // namespace qd::pdf::detail
