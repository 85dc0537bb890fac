#pragma once
// Takes the text off a page of the work copy, proves by counting rendered ink
// that it is gone (escalating when it is not), renders the page's background
// picture, and finds the lines whose footprint the removal did not change.
//
// Without this the background would still show the words the editable text
// frames repeat, and every word would be printed twice.
//
// Boxes and line boxes are in page coordinates (points, top-left origin, y
// down, the page's /Rotate not applied), as the structured text gives them;
// they are turned to the displayed page wherever they window into a render.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/page_model.h"
#include "pdfbackend/document.h"

namespace qd::engine {

// Each span box grows by this on every side, to catch anti-aliased edges.
inline constexpr double GLYPH_BOX_PAD = 0.6;
// Ink is counted on renders this coarse: enough to see letters, cheap to make.
inline constexpr double INK_CHECK_DPI = 48.0;
// A pixel is ink when its channels differ from its box's mean by more than
// this in sum (channels 0 to 255).
inline constexpr int INK_DEVIATION = 90;
// Ink of at most this share of the glyph-box area counts as none.
inline constexpr double QUIET_FRACTION = 0.005;
// Ink down to at most this share of its first measure counts as gone.
inline constexpr double SUCCESS_RATIO = 0.2;
// Resolution at which line footprints are compared.
inline constexpr double COMPARISON_DPI = 150.0;

// Whether the text no longer shows, and how that came about: "no-text",
// "already-clean", "render-mode", "outlines-removed", "failed" or
// "residual {p}%".
struct StripOutcome {
  bool clean = false;
  std::string how;
  friend bool operator==(const StripOutcome&, const StripOutcome&) = default;
};

struct Background {
  std::vector<std::uint8_t> png;
  bool clean = true;
};

// Switches every text object of the page to the invisible render mode and
// returns how many took it. Errors pass to the caller.
int strip_text_fast(qd::pdf::Page& page);

// One box per text span that is not blank, grown by `pad` and cut to the page
// (a box off the page comes out empty but is still listed). Empty when the
// page's text cannot be read.
std::vector<qd::pdf::Rect> glyph_boxes(qd::pdf::Page& page, double pad = GLYPH_BOX_PAD);

// Takes the text off the page, tier by tier, until its glyph boxes hold no ink.
// Failures of the first tier are reported (when verbose) and passed over.
StripOutcome strip_text_verified(qd::pdf::Page& page, const LogSink& log, bool verbose = false);

// Takes every text object off the page and returns the number of characters
// still on it (0 when clean); what remains is hidden as well. Never throws.
int remove_all_text(qd::pdf::Page& page);

// The lines whose footprint is byte-identical in renders of the two pages
// (the same page of the pristine and the work copy), in input order. Empty
// when either render fails or the renders differ in size.
std::vector<LinePtr> unchanged_lines(qd::pdf::Page& with_text, qd::pdf::Page& without_text,
                                     const std::vector<LinePtr>& lines, const LogSink& log,
                                     double dpi = COMPARISON_DPI);

// The page as a PNG picture at `dpi`, first stripped of its text when `strip`
// is set; `clean` is false when the strip left text showing or failed. Errors
// of the render or the encoding pass to the caller.
Background render_background(qd::pdf::Page& page, double dpi, bool strip, const LogSink& log);

namespace detail {

// Ink pixels inside the boxes of a render at `dpi`, each box judged against
// its own mean colour; a pixel in two boxes counts twice. 0 when the render
// fails.
std::int64_t ink_in_boxes(qd::pdf::Page& page, const std::vector<qd::pdf::Rect>& boxes, const LogSink& log,
                          double dpi = INK_CHECK_DPI);

// The page without annotations: height rows of width × 3 bytes (R, G, B).
qd::pdf::Pixmap render_np(qd::pdf::Page& page, double dpi);

// The outcome word of a strip that left `remaining` of `before` ink pixels:
// "residual {p}%", p the whole percentage rounded down.
std::string residual(std::int64_t before, std::int64_t remaining);

}  // namespace detail

}  // namespace qd::engine
