#pragma once
// Whether a text layer's characters are what its glyphs show.
//
// A font without ToUnicode whose glyph names mean nothing (a bitmap Type 3
// font of a TeX driver, say) leaves only its codes, and the codes are the
// characters only where the font follows ASCII. An Arabic font coded that way
// yields Latin-1 letters and control characters: written as text it would put
// gibberish over a picture from which the real letters had been taken. Such
// text stays in the picture and is never written.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/page_model.h"
#include "pdfbackend/geometry.h"
#include "pdfbackend/text_model.h"

namespace qd::pdf {
class Page;
}

namespace qd::engine {

// A font that says what none of its glyphs stand for (this share or more of
// its characters bare codes), and whose characters are this share or more
// meaningless, is read as gibberish throughout: its ASCII-looking codes are
// as arbitrary as the rest. A Latin font coded as itself meets a control code
// only at its ligatures; a font mapping its letters but not its diacritics
// has said what its letters are.
inline constexpr double BARE_FONT_SHARE = 0.9;
inline constexpr double UNREADABLE_FONT_SHARE = 0.1;
// A span of a readable font this share or more meaningless is not text.
// Less is a letter's unmapped diacritics (bare control codes) or a map's
// stray replacement character: the letters are still right. A bare code
// beyond ASCII is never let through (span_trusted).
inline constexpr double UNTRUSTED_SPAN_SHARE = 0.5;
// Nor is a span with two or more, and this share, of characters glued where
// no language joins them: symbols inside words, scripts that never touch.
inline constexpr double GLUED_SPAN_SHARE = 0.2;
// A page whose characters are untrusted this much or more is kept as a picture.
inline constexpr double UNTRUSTED_PAGE_SHARE = 0.5;

// How many characters of a run no text writes: control characters,
// unassigned code points, codes taken as themselves beyond ASCII (private-use
// ones among them).
int meaningless_chars(std::span<const qd::pdf::TextChar> chars);

// How many Latin-1 symbols (guillemets, the registered sign, fractions) of a
// run stand between two letters, where no word holds them.
int wedged_symbols(std::span<const qd::pdf::TextChar> chars);

// Characters and meaningless characters per font name, summed over pages.
struct FontTally {
  int chars = 0; // not counting spaces
  int bare = 0;
  int meaningless = 0;
};
using FontTallies = std::map<std::string, FontTally>;

void tally_fonts(const qd::pdf::TextPage &page, FontTallies &tallies);

// The fonts of the tallies whose characters cannot be read.
std::vector<std::string> unreadable_fonts(const FontTallies &tallies);

// The spans of a page whose characters cannot be trusted.
struct UntrustedText {
  std::vector<qd::pdf::TextSpan> spans; // without their characters
  int untrusted_chars = 0;              // not counting spaces
  int chars = 0;
  std::vector<std::string> fonts; // unreadable fonts met on the page
};

// Whether a span's characters can be trusted, its font already judged.
bool span_trusted(const qd::pdf::TextSpan &span, bool font_unreadable);

UntrustedText untrusted_text(const qd::pdf::TextPage &page,
                             const std::vector<std::string> &unreadable);

// Takes the model's spans that lie on untrusted spans of the same font off
// their lines, and lines left without text off the page; the kept spans on
// either side of a dropped one become lines of their own, so that each is
// written where the page has it. Returns the number of lines changed or
// dropped.
int drop_untrusted_spans(PageModel &pm, const UntrustedText &untrusted);

// The background PNG with the untrusted spans' ink put back from the
// pristine page, both rendered at `dpi`, except where the kept lines' spans
// lie; the given PNG when a render fails.
std::vector<std::uint8_t> with_untrusted_ink(qd::pdf::Page &pristine,
                                             qd::pdf::Page &work,
                                             const UntrustedText &untrusted,
                                             const std::vector<LinePtr> &kept,
                                             double dpi,
                                             std::vector<std::uint8_t> png,
                                             const LogSink &log);

namespace detail {

// The pixels x0, y0, x1, y1 of a render `width` x `height` at `scale` pixels
// per point that cover the box (grown by `pad` pixels), held to the render:
// a box anywhere, even past int's range or not a number, gives a window
// inside it (empty when the box lies outside).
std::array<int, 4> pixel_window(const qd::pdf::Rect &box, double scale, int pad,
                                int width, int height);

} // namespace detail

} // namespace qd::engine
