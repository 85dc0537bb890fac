#pragma once
// Scanned pages made editable: the page is rendered, turned upright and
// recognised; its words become the page's lines, and their ink is taken off
// the background picture so that no word is printed twice. A word whose ink
// cannot be taken off cleanly stays in the picture and out of the text.
#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/ocr.h"
#include "engine/page_model.h"
#include "engine/scan_options.h"
#include "pdfbackend/document.h"

namespace qd::engine {

// Resolution the page is recognised at, unless the scan's own lies in the
// range below: rendered at its own resolution the scan's pixels reach the
// recogniser as they are, where any other one resamples them (at 300 dpi a
// 200 dpi Arabic letter lost a fifth of its words that way). Scans coarser
// than the range read better enlarged.
inline constexpr int OCR_DPI = 300;
inline constexpr double NATIVE_MIN_DPI = 200.0;
inline constexpr double NATIVE_MAX_DPI = 400.0;
// Images must cover at least this share of a page without text or drawings
// for it to be a scan...
inline constexpr double SCAN_COVER = 0.6;
// ...painted by at most this many of them.
inline constexpr int SCAN_MAX_IMAGES = 4;
// Below this mean confidence English is judged the wrong guess and the
// right-to-left languages installed are tried as well.
inline constexpr double CONFIDENT_ENGLISH = 60.0;
// A page's own text layer stands when at least this share of its words are
// what the recognition reads in the same places.
inline constexpr double OWN_LAYER_AGREEMENT = 0.8;
// Short words read with less confidence than this (0 to 100) are flecks,
// rules or pictures taken for letters; they stay in the picture. Marks with neither
// letter nor digit need the higher figure.
inline constexpr float MIN_WORD_CONFIDENCE = 20.0f;
// Below it a word still stands with at least this many letters and digits.
inline constexpr int MIN_UNSURE_LENGTH = 3;
inline constexpr float MIN_MARK_CONFIDENCE = 50.0f;
// Words read in what the page's layout analysis passed over need this
// confidence: many such pieces are bits of curves and dashes.
inline constexpr float PASSED_OVER_CONFIDENCE = 70.0f;
// On a page of figures, words the page's reading is less sure of than this,
// or holding fewer letters and digits than the next, are read again that way.
inline constexpr float SURE_WORD_CONFIDENCE = 60.0f;
inline constexpr int SURE_MIN_LETTERS = 2;
// A line holding a word of this many letters is prose, whose short words stand.
inline constexpr int PROSE_WORD_LETTERS = 3;
// Words of a recognised line further apart than this many times its height
// are separate pieces of text.
inline constexpr double SCAN_PIECE_GAP = 2.0;
// Points a word's box grows by before its ink is taken off: the scan's blur.
inline constexpr double WORD_PAD = 1.0;

// Whether the page is a scan this option makes editable: all its text was a
// scan's hidden layer, or it holds only one or a few images covering most of
// it. `image_cover` is the share of the page the images cover.
bool is_scanned(const PageModel& pm, double image_cover);

// The share of the page (unrotated size) the page's images cover, each cut to
// the page; 0 when they cannot be listed.
double image_cover(qd::pdf::Page& page, const LogSink& log);

// The resolution of the page's largest image (samples per inch as it is
// painted), 0 when the page has none or it is stretched unevenly.
double scan_resolution(qd::pdf::Page& page);

// The resolution to recognise a scan of `native` dpi at (0: unknown).
double recognition_dpi(double native);

// The languages to try, in order, when none were asked for: the script the
// page's own text layer shows, else English first and the right-to-left
// languages installed as second guesses. Only installed ones are named.
std::vector<std::string> language_guesses(const std::string& own_text, const std::vector<std::string>& installed);

// Whether a recognised word is taken as text.
bool trusted_word(const OcrWord& word);

// A recognised word placed on the page (points, the displayed page).
struct PlacedWord {
  std::string text;
  Box box{};
};
struct PlacedLine {
  std::vector<PlacedWord> words;  // reading order
  Box box{};
  double size = 10.0;  // points
  bool upward = false;  // runs up the page
};

namespace detail {
// The recognition's trusted words placed on the page (points, the image turned
// back by `skew` degrees), a recognised line parted where its words lie more
// than SCAN_PIECE_GAP of its height apart.
std::vector<PlacedLine> placed_lines(const Recognition& recognition, double skew, int width, int height,
                                     double px_per_pt);
}  // namespace detail

// Per recognised line, the text of the page's own layer for it, when the
// layer agrees with the recognition well enough to stand (OWN_LAYER_AGREEMENT)
// and exactly one own line lies on the recognised one; otherwise none.
std::vector<std::optional<std::string>> own_layer_texts(const std::vector<PlacedLine>& recognised,
                                                        const std::vector<LinePtr>& own);

// One page line per recognised line: its words joined in reading order (or
// the own layer's text), in a sans face sized by the glyph heights, coloured
// `colours[i]`, right to left when most of its letters are.
std::vector<LinePtr> scan_lines_to_text(const std::vector<PlacedLine>& lines,
                                        const std::vector<std::optional<std::string>>& texts,
                                        const std::vector<std::uint32_t>& colours);

// The colour a line is written in from its words' ink: dark ink is black.
std::uint32_t text_colour(const std::vector<std::uint32_t>& inks);

// Recognises the page (displayed, already read into `pm`) and makes it
// editable: pm.lines gets the recognised lines and pm.background a render at
// `dpi` without their ink. Logs its progress; on any failure it logs a
// warning and leaves the page as it was. True when the page was changed.
bool make_scan_editable(qd::pdf::Page& page, PageModel& pm, double dpi, const ScanOptions& options,
                        const LogSink& log);

}  // namespace qd::engine
