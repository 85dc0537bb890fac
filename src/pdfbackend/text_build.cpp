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

constexpr std::size_t NO_LINE = static_cast<std::size_t>(-1);

// The page in stream order: a line by its index, or an image (NO_LINE).
struct StreamEntry {
  std::size_t line = NO_LINE;
  Box image{};
};

// The font's box reaches well beyond the ink; tested on it, a line clipped
// just above or below would still be taken for visible.
bool clipped_away(const GlyphRecord& g, const FontInfo& font) {
  if (!g.clip) return false;
  const double kt = font.ascender != 0 ? INK_TOP / font.ascender : 0.0;
  const double kb = font.descender < 0 ? INK_BOTTOM / -font.descender : 0.0;
  const Box ink = quad_bbox(g.px, g.py, g.qx, g.qy, kt * g.ax, kt * g.ay, kb * g.dx, kb * g.dy);
  const Box& c = *g.clip;
  return ink[2] < c[0] || ink[0] > c[2] || ink[3] < c[1] || ink[1] > c[3];
}

// Neutral characters (spaces, punctuation) follow the text around them, but
// only within one text object.
class NeutralDirection {
 public:
  int operator()(int dir, int text_object) {
    if (dir < 0) dir = seen_ && text_object_ == text_object ? dir_ : 0;
    dir_ = dir;
    text_object_ = text_object;
    seen_ = true;
    return dir;
  }

 private:
  int dir_ = 0;
  int text_object_ = 0;
  bool seen_ = false;
};

// Whether the glyph shows on the page: its run is alive, its box on the page
// and its ink inside its clip.
bool shows_on_page(const GlyphRecord& g, std::span<const Run> runs, double width, double height) {
  if (g.run < 0 || static_cast<std::size_t>(g.run) >= runs.size()) return false;
  const Run& run = runs[static_cast<std::size_t>(g.run)];
  if (!run.alive) return false;
  const Box box = quad_bbox(g.px, g.py, g.qx, g.qy, g.ax, g.ay, g.dx, g.dy);
  if (box[2] < 0 || box[3] < 0 || box[0] > width || box[1] > height) return false;
  return !clipped_away(g, font_of(run));
}

// The glyph against the previous one, whose start was `lag` and end `pen`.
GlyphGap gap_after(const GlyphRecord& g, double pen_x, double pen_y, double lag_x, double lag_y, double size) {
  const double vx = g.px - pen_x, vy = g.py - pen_y;
  GlyphGap gap;
  gap.along = (g.dirx * vx + g.diry * vy) / size;
  gap.off = std::abs(-g.diry * vx + g.dirx * vy) / size;
  gap.back = (g.dirx * (lag_x - g.qx) + g.diry * (lag_y - g.qy)) / size;
  return gap;
}

// The blocks in stream order: an image is a block of its own, and consecutive
// lines of one block number share a text block.
TextPage assemble_page(const std::vector<StreamEntry>& sequence, const std::vector<WorkLine>& lines,
                       std::span<const Run> runs, double width, double height, bool keep_chars) {
  TextPage page;
  page.width = width;
  page.height = height;
  page.chars = keep_chars;
  bool in_block = false;
  int started_for = 0;
  for (const StreamEntry& e : sequence) {
    const int number = static_cast<int>(page.blocks.size());
    if (e.line == NO_LINE) {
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

}  // namespace

GlyphJoin join_glyph(const GlyphGap& gap) {
  GlyphJoin join;
  const double along = gap.along;
  const double back = gap.back;
  if (!(gap.off < BASELINE_TOL)) {
    // Off the baseline: a line of its own, in a block of its own when far off.
    join.new_block = gap.off > BLOCK_GAP;
  } else if (gap.dir != gap.last_dir) {
    join.new_line = false;
  } else if (gap.dir == 1) {
    // Right to left: drawn in reading order, each glyph ends where the
    // previous began (back); drawn in visual order, each begins where the
    // previous ended (along).
    if (std::abs(back) < TOUCH) {
      join.new_line = false;
    } else if (std::abs(along) < TOUCH) {
      join.new_line = false, join.visual = true;
    } else if (back > 0 && back < WORD_GAP) {
      join.new_line = false, join.space = true;
    } else if (along > -WORD_GAP && along < 0) {
      join.new_line = false;
    } else if (along > 0 && along < WORD_GAP) {
      join.new_line = false, join.space = true, join.visual = true;
    }
  } else if (std::abs(along) < TOUCH || (along > -WORD_GAP && along < 0)) {
    join.new_line = false;
  } else if (along > 0 && along < WORD_GAP) {
    join.new_line = false, join.space = true, join.synthetic = along >= SYNTHETIC_GAP;
  }
  return join;
}

void restore_reading_order(std::vector<WorkLine>& lines) {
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
}

bool is_mark(char32_t c) { return class_of(c).mark; }
int direction(char32_t c) { return class_of(c).dir; }
bool is_white(char32_t c) { return class_of(c).white; }

TextPage build_text(std::span<const GlyphEntry> stream, std::span<const Run> runs, double width, double height,
                    bool keep_chars) {
  constexpr std::size_t NONE = NO_LINE;
  std::vector<WorkLine> lines;
  std::vector<StreamEntry> sequence;
  std::size_t current = NONE;
  bool moved = false;  // pen and lag are set
  double pen_x = 0, pen_y = 0, lag_x = 0, lag_y = 0;
  bool has_last = false;
  char32_t last_char = 0;
  int last_dir = 0;
  int block = -1;
  bool image_pending = false;
  NeutralDirection direction_of;

  for (const GlyphEntry& entry : stream) {
    if (const auto* image = std::get_if<ImageMarker>(&entry)) {
      const Box& b = image->box;
      if (b[2] <= 0 || b[3] <= 0 || b[0] >= width || b[1] >= height) continue;
      sequence.push_back(StreamEntry{NONE, b});
      current = NONE;
      image_pending = true;
      continue;
    }
    const GlyphRecord& g = std::get<GlyphRecord>(entry);

    const CharClass k = class_of(g.c);
    const int dir = direction_of(k.dir, g.bt);

    if (!shows_on_page(g, runs, width, height)) continue;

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

    GlyphJoin join;
    if (current == NONE || g.dirx * lines[current].dirx + g.diry * lines[current].diry < SAME_DIR) {
      join.new_block = true;
    } else {
      GlyphGap gap = gap_after(g, pen_x, pen_y, lag_x, lag_y, size);
      gap.dir = dir;
      gap.last_dir = last_dir;
      join = join_glyph(gap);
    }
    bool new_line = join.new_line;

    if (join.new_block || image_pending || current == NONE) {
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
      sequence.push_back(StreamEntry{current, {}});
    }
    WorkLine& line = lines[current];
    // A line written leftwards (a mirrored text matrix, as OCR layers of
    // right-to-left scans use) is drawn right to left on the page: its stream
    // order is already the reading order, and reversing it would garble it.
    if (join.visual && line.dirx >= 0) line.visual = true;
    if (join.space && has_last && !class_of(last_char).white && !k.white) {
      line.chars.push_back(WorkChar{U' ', pen_x, pen_y, g.px, g.py, g.ax, g.ay, g.dx, g.dy, size, g.run,
                                    dir == 1 ? 1 : 0, join.synthetic, false, true});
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

  restore_reading_order(lines);
  return assemble_page(sequence, lines, runs, width, height, keep_chars);
}

}  // namespace qd::pdf::detail
