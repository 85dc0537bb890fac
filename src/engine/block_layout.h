#pragma once
// How a page's lines become text boxes: which lines share a box, which edge a
// box's text was set against, where the ruling lines are that no box may span,
// and the widths and letter spacing that keep Word's line breaks where the
// PDF had them once the text is set in a substitute font.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_model.h"
#include "fonts/faces.h"

namespace qd::pdf {
class Page;
}  // namespace qd::pdf

namespace qd::engine {

// Rules: a drawing at least this wide (points) and at most this high is a horizontal rule.
inline constexpr double RULE_MIN_WIDTH = 40.0;
inline constexpr double RULE_MAX_HEIGHT = 2.5;
// Points: thin drawings this close in height and end to end, or at most this
// far apart along it, are pieces of one rule (a table's, drawn cell by cell).
inline constexpr double RULE_SAME_HEIGHT = 0.5;
inline constexpr double RULE_PIECE_GAP = 2.0;
// A filled band at least RULE_MIN_WIDTH wide and higher than a rule bounds
// blocks at its top and bottom edges, unless each of its colour's channels is
// this light or lighter (white paper drawn as a shape).
inline constexpr double PAPER_LEVEL = 0.95;
// Degrees: a line whose angle is smaller in absolute value is upright.
inline constexpr double UPRIGHT_LIMIT = 0.5;
// Grouping, each against the larger of the two sizes (at least 1 pt) unless said otherwise.
inline constexpr double SIZE_RATIO = 0.85;      // smaller size ÷ larger size, at least
inline constexpr double VERTICAL_GAP = 1.9;     // × size, white between two lines, at most
inline constexpr double SAME_ROW = 0.4;         // × the shorter height, vertical overlap of side-by-side lines
inline constexpr double COLUMN_OVERLAP = 0.35;  // × the narrower width, horizontal overlap, at least
inline constexpr double EDGE_DRIFT = 1.5;       // × size, difference of the reading-start edges, at most
inline constexpr double HANGING_INDENT = 4.0;   // × size, an item's text in from its bullet, at most
inline constexpr double RULE_MARGIN = 0.5;      // points a rule may lie beyond the gap and still separate
// Points each of a block's left and right edges may vary by for the block to count as justified.
inline constexpr double JUSTIFIED = 1.5;
// Tracking in thousandths of an em; smaller magnitudes than the dead band are noise.
inline constexpr double TRACK_MIN = -120.0;
inline constexpr double TRACK_MAX = 60.0;
inline constexpr double TRACKING_DEAD_BAND = 5.0;
// Spaces: what a space gains, in ems of the span's size, less than this is noise.
inline constexpr double SPACE_DEAD_BAND = 0.005;
// Ems a left-to-right line's spaces must gain in all to be widened one by one.
inline constexpr double SPACES_WORTH = 0.1;
// Ems each space may take of what the words measure wider or narrower, at most.
inline constexpr double WORDS_SHARE = 0.5;
// Right to left, where letters cannot be spaced, a line set wider than the
// PDF's by more than this share has its glyphs narrowed to the PDF's width,
// to no less than the least width.
inline constexpr double WIDTH_DEAD_BAND = 0.01;
inline constexpr double LEAST_WIDTH = 0.5;
// Points: the smallest and largest sizes a run is written at (Word sets up to 1638).
inline constexpr double LEAST_WRITTEN_SIZE = 1.0;
inline constexpr double MOST_WRITTEN_SIZE = 1638.0;
// Width factor of a bold run measured in the regular file.
inline constexpr double SYNTHETIC_BOLD = 1.06;
// × size per character, when no font can be measured.
inline constexpr double ESTIMATE = 0.52;
inline constexpr double ESTIMATE_BOLD = 0.55;

// Lines that share one text box, top to bottom.
using Block = std::vector<LinePtr>;

// The page's thin, wide drawings (at their middles), and the top and bottom
// edges of its wide filled bands that are not white (spanning), on the page as
// shown (turned by its /Rotate), by ascending y. Pieces of a rule end to end
// are one rule. None when the page's drawings cannot be read.
std::vector<Rule> horizontal_rules(qd::pdf::Page& page, double min_width = RULE_MIN_WIDTH);

// Every line in exactly one block. Upright lines are walked top to bottom and
// each joins the earliest-made block whose last line it continues; a rotated
// line is a block of its own, after the others, in input order. No block
// reaches over one of `rules` where it stands across the lines (where it spans
// them, for a spanning one).
std::vector<Block> group_text_blocks(const std::vector<LinePtr>& lines,
                                     const std::optional<std::vector<Rule>>& rules = std::nullopt);

// "l", "r" or "ctr": the edge the block's text was set against. `rtl` is true
// when any line of the block runs right to left.
std::string block_alignment(const Block& block, bool rtl);

// The width in points of `text` in the Word family `face` at `size` points;
// an estimate from the character count when the family cannot be measured.
double text_advance(std::string_view text, std::string_view face, double size, bool bold = false);

// The width in points of the span's text at `size` points, measured in the
// same face and with the same fallback for missing characters as
// line_tracking: the installed face that renders the span, else the file of the
// Word family its run names; an estimate when neither can be measured.
double span_advance(const Span& span, const IdentifiedFaces* identified, double size);

// The letter spacing, in thousandths of an em, that makes the line as wide in
// the faces that render it as on the PDF page; 0 when none applies or the
// line cannot be measured. `identified` are the faces found for the line's
// page, if any; `scale` is the Word page's against the PDF's.
double line_tracking(const Line& line, const IdentifiedFaces* identified, double scale = 1.0);

// The size, in the page's points, that a run of `size` points is written at
// on a Word page set at `scale` of the PDF's: Word sets sizes in half-points
// (10.83 pt is written 11), and lines are measured at the size they are set in.
double written_size(double size, double scale = 1.0);

// How a line is spaced to stand in the faces that render it with its words
// where the PDF has them.
struct LineFit {
  double tracking = 0;  // thousandths of an em, between the letters of every run
  // What each space gains, in points at its span's size: one list per span,
  // in the order of its spaces. Empty: spaces as wide as the face's.
  std::vector<std::vector<double>> spaces;
  // The share of their width the glyphs of every run are set at (Word's
  // character scale): below 1 only for a right-to-left line that its face
  // sets wider than the PDF, whose joined letters letter spacing would part.
  double width = 1.0;
};

// Where extraction measured the line's gaps, each space is widened to its gap
// on the page (a justified line's spaces are wider than the font's); a space
// is never narrowed, since a word processor may keep its width whatever
// spacing narrows it, and the words take up what narrower gaps give. The words
// are letter-spaced to their width on the page, and what letter spacing cannot
// take up is shared among the spaces. Lines are measured shaped and kerned,
// as a word processor sets them; right-to-left letters are not spaced, which
// would part joined letters. A line whose gaps were not measured is
// letter-spaced as a whole by line_tracking, and so is a left-to-right one
// whose spaces gain less than SPACES_WORTH in all. Spaces that gain
// less than SPACE_DEAD_BAND stay; a rotated line or one that cannot be
// measured gets nothing. A right-to-left line wider in its faces than on the
// page by more than WIDTH_DEAD_BAND is narrowed as a whole instead.
LineFit line_fit(const Line& line, const IdentifiedFaces* identified, double scale = 1.0);

namespace detail {

// The face the Word family `face` is measured in: the file of its normalised
// name, else of its weight-stripped key, else the installed face metric
// compatible with it (Liberation Sans or Nimbus Sans for Arial). None when
// there is none.
std::optional<qd::fonts::FaceFile> measuring_file(std::string_view face);

// The tracking for a line `box_width` wide whose `chars` characters measure
// `natural` points at their largest size `size`: 0 for fewer than 3
// characters, a width or size that is not positive, or a result inside the dead
// band; otherwise clamped to TRACK_MIN..TRACK_MAX.
double tracking_from_widths(double box_width, double natural, std::size_t chars, double size);

}  // namespace detail

}  // namespace qd::engine
