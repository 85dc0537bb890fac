#pragma once
// Who paints each line of a page: the text itself, filled vector outlines under
// an invisible text layer, a scan under a hidden text layer, or nothing.
//
// A text layer does not always show what the page shows, and each case needs
// its own output: editable text, editable text with the outlines taken out of
// the picture, no text at all (the picture already shows it), or nothing. The
// judgement is made once per page by rendering it with and without its text,
// before the background is rendered, so that no word prints twice and no
// hidden text reappears.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/log.h"
#include "engine/page_model.h"
#include "pdfbackend/document.h"
#include "pdfbackend/image_codec.h"

namespace qd::engine {

// Default resolution of the two renders compared.
inline constexpr double OWN_DPI = 150.0;
// The longer side of a render stays at or below this many pixels...
inline constexpr int OWN_MAX_PX = 6000;
// ...but the resolution never drops below this.
inline constexpr double OWN_MIN_DPI = 36.0;
// A pixel has changed when its largest channel difference exceeds this.
inline constexpr int CHANGE_THRESHOLD = 8;
// Core pixels, which carry the text's own colour, changed at least this much
// and at least as much as this share of the window's changed pixels.
inline constexpr int CORE_FLOOR = 9;
inline constexpr double CORE_PERCENTILE = 0.6;
// With fewer core pixels the ink is too thin to measure a colour from.
inline constexpr int MIN_CORE_PIXELS = 3;
// Sum of channel differences (0 to 765) at which two colours count as distinct.
inline constexpr int COLOUR_GAP = 60;
// A text run at most this opaque paints nothing.
inline constexpr double INVISIBLE_OPACITY = 0.001;
// Candidate line boxes grow by this (points) for the outline search; the
// points of an outline touching that box may lie this share of the line's
// size beyond it, where that is more: a text layer's line box follows the
// font's ascent and descent, and Arabic tails (ع, ي, ج) and marks reach
// beyond them.
inline constexpr double CANDIDATE_PAD = 2.0;
inline constexpr double CANDIDATE_REACH = 0.6;
// A glyph is never this many times as tall (across the baseline) as its
// line's box; a drawing that is, such as a shaded box behind the line, is not
// the line's outline.
inline constexpr double OUTLINE_MAX_HEIGHT = 1.4;
// At least this share of a drawing's points must lie in candidate boxes.
inline constexpr double OUTLINE_SHARE = 0.97;
// Only lines turned by less than this (degrees) from a right angle become
// editable outlined text: glyph and outline boxes line up with their baseline.
inline constexpr double UPRIGHT_DEGREES = 0.5;
// Share of letters and digits a hidden text needs to be trusted.
inline constexpr double READABLE_SHARE = 0.6;
// A glyph's outline may reach this far (em) beyond the box the text layer
// gives it: side bearings and overshoots.
inline constexpr double SIDE_BEARING = 0.1;
// Each hidden glyph of some width has outlines over at least this share of
// its box's width; boxes may be far wider than a thin glyph's ink.
inline constexpr double INKED_SHARE = 0.15;
// A glyph record of no width (a cluster or mark placed at one point) accounts
// for outlines at most this far (em) to either side of its point.
inline constexpr double CLUSTER_REACH = 1.0;
// A line lies on an image when more than this share of its area does.
inline constexpr double SCAN_OVERLAP = 0.5;
// Owned outlines grow by this (points) before their paths are taken off.
inline constexpr double ART_PAD = 0.5;

// The judgement of one page's lines. Every line given lands in exactly one of
// the four sequences, or is only counted in kept_art; the sequences share the
// page model's own records.
struct Ownership {
  std::vector<LinePtr> visible;   // the text paints itself
  std::vector<LinePtr> outlined;  // invisible, trusted text over filled outlines
  std::vector<LinePtr> scan;      // hidden text lying on an image
  std::vector<LinePtr> hidden;    // painted over; dropped
  std::vector<qd::pdf::Drawing> art;  // outlines to take off the work page, in drawing order
  int kept_art = 0;    // lines whose outlines stay in the picture, their text dropped
  int recoloured = 0;  // spans given the colour measured on the render
};

// Takes all text off the work page, judges the page model's lines, keeps in
// pm.lines only the visible and outlined ones, moves a scan's lines to
// pm.scan_lines, takes owned outlines off the work page and logs the outcome.
// Errors of the renders pass to the caller.
Ownership settle_text(qd::pdf::Page& pristine, qd::pdf::Page& work, PageModel& pm, const LogSink& log);

// Judges `lines` by comparing renders of the pristine page and of the work page
// (its text already taken off); may change span colours. Errors of the renders
// pass to the caller.
Ownership analyse_ownership(qd::pdf::Page& pristine, qd::pdf::Page& work, const std::vector<LinePtr>& lines,
                            const LogSink& log, double resolution = OWN_DPI);

// Takes every path lying inside one of the drawings' boxes (grown by ART_PAD)
// off the work page. Returns the number of boxes handed over, 0 when the page
// refused them.
int remove_owned_art(qd::pdf::Page& work, const std::vector<qd::pdf::Drawing>& drawings, const LogSink& log);

// The channels (red, green, blue) of a colour packed as 0xRRGGBB.
std::array<int, 3> rgb_from_int(std::uint32_t color);

namespace detail {

// Whole-pixel rectangle [x0, x1) x [y0, y1) of a render.
struct PixelWindow {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const PixelWindow&, const PixelWindow&) = default;
};

// Ink and background measured in a line's window, packed 0xRRGGBB.
struct InkMeasure {
  std::uint32_t ink = 0;
  std::uint32_t background = 0;
};

// Packs three channel values, each rounded (halves to even) and clamped to 0..255.
std::uint32_t rgb_int(double r, double g, double b);

// Sum of the absolute channel differences, 0 to 765.
int colour_distance(std::uint32_t a, std::uint32_t b);

// Type 3 fonts report a colour that cannot be trusted (black, whatever the
// glyphs are painted in); the layer names such fonts "Type3 ...".
bool is_type3(const Span& span);

// Whole dpi of the renders: the requested one, lowered so that the longer
// side stays within OWN_MAX_PX, never under OWN_MIN_DPI.
int own_resolution(double requested, double page_width, double page_height);

// The pixels of a box (in displayed-page points) at `scale` pixels per point,
// one pixel beyond its first and last pixel on each axis, cut to the render.
PixelWindow pixel_window(const qd::pdf::Rect& box, double scale, int width, int height);

// Per pixel, the largest absolute channel difference of two renders of one size.
std::vector<std::uint8_t> change_map(const qd::pdf::RgbView& a, const qd::pdf::RgbView& b);

// Whether any pixel of the window changed by more than CHANGE_THRESHOLD.
bool window_changed(std::span<const std::uint8_t> change, int width, const PixelWindow& w);

// The value at `q` (0 to 1) of the ascending values, interpolated linearly
// between the two nearest ranks. The values must not be empty.
double percentile(std::span<const std::uint8_t> values, double q);
// The middle value, or the mean of the two middle values truncated.
int median(std::span<const std::uint8_t> values);

// The ink colour (median of `a` over the core pixels) and background colour
// (median of `b` over the window); none with fewer than MIN_CORE_PIXELS core
// pixels. `change` is change_map(a, b).
std::optional<InkMeasure> measure_ink(const qd::pdf::RgbView& a, const qd::pdf::RgbView& b,
                                      std::span<const std::uint8_t> change, const PixelWindow& w);

// Whether a span reporting `reported` takes the measured ink colour instead.
bool takes_measured_colour(std::uint32_t reported, bool type3, const InkMeasure& measure);

// Per line, whether its hidden text is legible enough to stand for outlines.
std::vector<bool> reads_like_art(const std::vector<LinePtr>& lines);

// One record of a hidden text layer: its box as the layer places it (one em
// tall; no width for a cluster or mark drawn at one point) and its first code
// point (a space for a gap the text model filled in).
struct HiddenGlyph {
  qd::pdf::Rect box;
  char32_t c = U' ';
};

// A line's hidden records, its size (em, points) and whether its baseline
// runs up or down the page rather than across.
struct LineGlyphs {
  std::vector<HiddenGlyph> glyphs;
  double size = 10.0;
  bool vertical = false;
};

// Per line, whether its hidden glyphs are what its outlines show, along the
// baseline: every outline it owns lies on glyphs of its owners (a ligature
// over several, a cluster's outline in the gap its record stands in), every
// inked glyph of some width has outlines on it, and every cluster standing
// alone in a gap has outlines there. Marks ride on their base glyph.
// `owners` per outline and `owned` per line hold indices.
std::vector<bool> glyphs_match_outlines(const std::vector<LineGlyphs>& lines,
                                        const std::vector<qd::pdf::Rect>& outlines,
                                        const std::vector<std::vector<std::size_t>>& owners,
                                        const std::vector<std::vector<std::size_t>>& owned);

// Outlines shared by several lines go only when every one of those lines can
// take them over; otherwise a line's words would vanish from the picture. So a
// line keeps its acceptance only while every outline it owns goes, which may
// refuse a line sharing an outline with it, and so on. Clears `accepted` of
// the lines refused; returns, per outline, whether it goes. `owners` per
// outline and `owned` per line hold indices.
std::vector<bool> settle_shared_outlines(const std::vector<std::vector<std::size_t>>& owners,
                                         const std::vector<std::vector<std::size_t>>& owned,
                                         std::vector<bool>& accepted);

// Every point of every segment of the drawing, curve controls included.
std::vector<qd::pdf::Point> drawing_points(const qd::pdf::Drawing& drawing);

}  // namespace detail

}  // namespace qd::engine
