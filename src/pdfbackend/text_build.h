#pragma once
// Rebuilding structured text from the glyph collector's flat stream: where a
// glyph joins the current line, when a gap implies a word space, when a line or
// a block ends, which glyphs are overprinted duplicates or clipped away, and
// how right-to-left text drawn in visual order is put back in reading order.
//
// Pure functions of the stream and the run records, so that they can be driven
// with hand-made glyphs.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pdfbackend/collector.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf::detail {

// Line building thresholds, in em of the glyph's size (SAME_DIR excepted).
inline constexpr double SAME_DIR = 0.999;      // cos of about 2.56 degrees between directions
inline constexpr double BASELINE_TOL = 0.8;    // across the line: still on it
inline constexpr double TOUCH = 0.15;          // along the line: touching either way
inline constexpr double WORD_GAP = 0.8;        // along the line: a larger gap ends it
inline constexpr double SYNTHETIC_GAP = 0.3;   // an implied space this wide is marked synthetic
inline constexpr double BLOCK_GAP = 1.5;       // across the line: a new block
inline constexpr double DUPLICATE = 0.1;       // same character again this close: overprint
inline constexpr double INK_TOP = 0.7;         // ink above the baseline, for the clip test
inline constexpr double INK_BOTTOM = 0.05;     // ink below the baseline

// Span char_flags by render mode 0 to 7; other modes give 16.
inline constexpr std::array<int, 8> CHAR_FLAGS{16, 32, 16, 0, 80, 96, 80, 80};
inline constexpr int CHAR_FLAG_BOLD = 8;
inline constexpr int CHAR_FLAG_SYNTHETIC = 512;

// General category Mn or Me.
bool is_mark(char32_t c);
// 1 for the bidirectional classes R, AL and AN; 0 for L and EN; -1 otherwise.
int direction(char32_t c);
// Space separators and the whitespace, paragraph and segment separator
// bidirectional classes.
bool is_white(char32_t c);

// A character on its way into a line.
struct WorkChar {
  char32_t c = 0;
  double px = 0, py = 0, qx = 0, qy = 0;
  double ax = 0, ay = 0, dx = 0, dy = 0;
  double size = 0;
  int run = 0;  // a valid index into the runs
  int dir = 0;  // 0 or 1
  bool synthetic = false;
  bool extra = false;  // a code point added to a glyph's own, not drawn by itself
  bool implied = false;  // a space put in for a gap, not drawn
  bool bare = false;     // see GlyphRecord::bare
};

struct WorkLine {
  double dirx = 1, diry = 0;
  std::vector<WorkChar> chars;
  bool visual = false;  // right-to-left text drawn left to right: reversed before output
  int block = 0;
};

// Where the next glyph stands against the previous one on the current line,
// in units of the glyph's size: `along` the baseline from the previous
// glyph's end to its start, `off` across the baseline, and `back` from its
// end to the previous glyph's start (right-to-left text drawn in reading
// order). `dir` and `last_dir` are their directions (1 right to left).
struct GlyphGap {
  double along = 0;
  double off = 0;
  double back = 0;
  int dir = 0;
  int last_dir = 0;
};

// How the glyph joins the text before it.
struct GlyphJoin {
  bool new_line = true;
  bool new_block = false;
  bool space = false;      // a space is implied in the gap
  bool visual = false;     // right-to-left text drawn left to right
  bool synthetic = false;  // the implied space is a wide one

  friend bool operator==(const GlyphJoin&, const GlyphJoin&) = default;
};

// The join of a glyph running in the line's direction: on the baseline, a
// touching or small gap keeps the line (a word gap implies a space); a change
// of direction keeps it too; off the baseline by more than BLOCK_GAP it starts
// a block, else a line.
GlyphJoin join_glyph(const GlyphGap& gap);

// Right-to-left stretches of lines drawn in visual order put back in reading
// order; left-to-right characters (European digits among them) stay put.
void restore_reading_order(std::vector<WorkLine>& lines);

// The line record of a line's characters, with span colours and opacity from
// the runs (falling back to the parser's colours where no object was paired).
TextLine line_dict(const WorkLine& line, std::span<const Run> runs, bool keep_chars);

// The page's blocks from its glyph stream; width and height are the unrotated
// page size. Glyphs whose run index is out of range are dropped.
TextPage build_text(std::span<const GlyphEntry> stream, std::span<const Run> runs, double width, double height,
                    bool keep_chars);

// One trace record per run that has a glyph of its own.
std::vector<TraceRecord> texttrace(std::span<const GlyphEntry> stream, std::span<const Run> runs, bool hidden);

// Whether the runs match the renderer's text objects one to one, judged on a
// sample: `object_bounds(i)` gives text object i's bounds in PDF user space
// (left, bottom, right, top), none when it has none; `page_box` is the page's
// (left, bottom, right, top).
bool runs_match_objects(std::span<const GlyphEntry> stream, std::size_t runs, std::size_t objects,
                        const std::function<std::optional<Box>(std::size_t)>& object_bounds, const Box& page_box);

}  // namespace qd::pdf::detail
