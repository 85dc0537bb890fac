#include "engine/text_trust.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "engine/extraction.h"
#include "engine/log.h"
#include "pdfbackend/document.h"
#include "text/text.h"

namespace qd::engine {

namespace {

bool is_blank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0;
}

bool is_letter(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool meaningless_alone(const qd::pdf::TextChar &ch) {
  const char32_t c = ch.c;
  if (is_blank(c))
    return false;
  // A code read as itself names a character only where the font follows
  // ASCII. A private-use character given by the font's own map is the
  // producer's word for a symbol (a bullet of a symbol font); read as a bare
  // code it means nothing.
  if (ch.bare && (c < 0x21 || c > 0x7E))
    return true;
  if (c == 0xFFFD)
    return true;
  switch (u_charType(static_cast<UChar32>(c))) {
  case U_CONTROL_CHAR:
  case U_UNASSIGNED:
  case U_SURROGATE:
    return true;
  default:
    return false;
  }
}

// Guillemets, currency, the registered sign, fractions: symbols no word holds
// inside it. The middle dot is left out, being a letter joiner in Catalan.
bool latin1_symbol(char32_t c) {
  if (c < 0xA1 || c > 0xBF || c == 0xB7)
    return false;
  return !is_letter(c) &&
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) ==
             U_NT_NONE;
}

double area(const Box &b) {
  return std::max(0.0, b[2] - b[0]) * std::max(0.0, b[3] - b[1]);
}

double overlap(const Box &a, const Box &b) {
  return area(Box{std::max(a[0], b[0]), std::max(a[1], b[1]),
                  std::min(a[2], b[2]), std::min(a[3], b[3])});
}

// Glyphs of no advance have boxes of no width; grown a little, they still
// have a place to compare.
constexpr double PLACE_PAD = 0.5;

Box grown(const Box &b) {
  return Box{b[0] - PLACE_PAD, b[1] - PLACE_PAD, b[2] + PLACE_PAD,
             b[3] + PLACE_PAD};
}

// Most of the smaller box lies in the other.
bool same_place(const Box &a, const Box &b) {
  const Box ga = grown(a), gb = grown(b);
  const double smaller = std::min(area(ga), area(gb));
  return smaller > 0 && overlap(ga, gb) >= 0.5 * smaller;
}

int nonblank(std::span<const qd::pdf::TextChar> chars) {
  return static_cast<int>(
      std::count_if(chars.begin(), chars.end(),
                    [](const auto &ch) { return !is_blank(ch.c); }));
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

int meaningless_chars(std::span<const qd::pdf::TextChar> chars) {
  return static_cast<int>(
      std::count_if(chars.begin(), chars.end(), meaningless_alone));
}

int wedged_symbols(std::span<const qd::pdf::TextChar> chars) {
  int count = 0;
  for (std::size_t i = 1; i + 1 < chars.size(); ++i) {
    if (latin1_symbol(chars[i].c) && is_letter(chars[i - 1].c) &&
        is_letter(chars[i + 1].c))
      ++count;
  }
  return count;
}

void tally_fonts(const qd::pdf::TextPage &page, FontTallies &tallies) {
  for (const auto &block : page.blocks) {
    for (const auto &line : block.lines) {
      for (const auto &span : line.spans) {
        FontTally &t = tallies[span.font];
        t.chars += nonblank(span.chars);
        t.bare += static_cast<int>(std::count_if(
            span.chars.begin(), span.chars.end(),
            [](const auto &ch) { return ch.bare && !is_blank(ch.c); }));
        t.meaningless += meaningless_chars(span.chars);
      }
    }
  }
}

std::vector<std::string> unreadable_fonts(const FontTallies &tallies) {
  std::vector<std::string> out;
  for (const auto &[name, t] : tallies) {
    if (t.meaningless > 0 && t.bare >= BARE_FONT_SHARE * t.chars &&
        t.meaningless >= UNREADABLE_FONT_SHARE * t.chars) {
      out.push_back(name);
    }
  }
  return out;
}

bool span_trusted(const qd::pdf::TextSpan &span, bool font_unreadable) {
  if (font_unreadable)
    return false;
  // A code beyond ASCII that no map, glyph name or shape could tell is a
  // glyph whose character nobody knows: written, it would be a stray letter
  // in a word, so the span's words stay as drawn. A bare control code is
  // dropped when written, and leaves its letters right.
  if (std::any_of(span.chars.begin(), span.chars.end(),
                  [](const qd::pdf::TextChar &ch) {
                    return ch.bare && ch.c > 0x7E && !is_blank(ch.c);
                  }))
    return false;
  const int n = nonblank(span.chars);
  const int bad = meaningless_chars(span.chars);
  if (bad > 0 && bad >= UNTRUSTED_SPAN_SHARE * n)
    return false;
  std::u32string text;
  for (const auto &ch : span.chars)
    text += ch.c;
  // Symbols inside words and right-to-left letters glued to letters of
  // another script: a mapping that sends glyphs to the wrong characters. One
  // such touch may be real (a footnote mark on a word).
  const int glued = wedged_symbols(span.chars) +
                    text_looks_corrupted(qd::text::u32_to_utf8(text));
  return !(glued >= 2 && glued >= GLUED_SPAN_SHARE * n);
}

UntrustedText untrusted_text(const qd::pdf::TextPage &page,
                             const std::vector<std::string> &unreadable) {
  UntrustedText out;
  for (const auto &block : page.blocks) {
    for (const auto &line : block.lines) {
      for (const auto &span : line.spans) {
        const int n = nonblank(span.chars);
        out.chars += n;
        const bool font_unreadable = contains(unreadable, span.font);
        if (span_trusted(span, font_unreadable))
          continue;
        out.untrusted_chars += n;
        if (font_unreadable && !contains(out.fonts, span.font))
          out.fonts.push_back(span.font);
        qd::pdf::TextSpan bare = span;
        bare.chars.clear();
        out.spans.push_back(std::move(bare));
      }
    }
  }
  return out;
}

int drop_untrusted_spans(PageModel &pm, const UntrustedText &untrusted) {
  if (untrusted.spans.empty())
    return 0;
  const auto untrusted_span = [&](const Span &span) {
    return std::any_of(untrusted.spans.begin(), untrusted.spans.end(),
                       [&](const qd::pdf::TextSpan &u) {
                         return u.font == span.font &&
                                same_place(u.bbox, span.bbox);
                       });
  };
  // The spans on either side of a dropped one are apart on the page: kept in
  // one line they would be written side by side, over the dropped words that
  // stay in the picture. Each stretch of kept spans becomes a line of its own.
  const auto piece_of = [](const Line &line, std::vector<Span> spans) {
    // The spaces that stood between the piece and the dropped words go with
    // them: kept, they would move the piece's words off their place.
    Span &first = spans.front();
    while (!first.text.empty() && first.text.front() == ' ') {
      first.text.erase(0, 1);
      if (!first.space_widths.empty())
        first.space_widths.erase(first.space_widths.begin());
    }
    Span &last = spans.back();
    while (!last.text.empty() && last.text.back() == ' ') {
      last.text.pop_back();
      if (!last.space_widths.empty())
        last.space_widths.pop_back();
    }
    auto piece = std::make_shared<Line>(line);
    piece->spans = std::move(spans);
    piece->bbox = piece->spans.front().bbox;
    for (const Span &s : piece->spans)
      piece->bbox = detail::unite(piece->bbox, s.bbox);
    return piece;
  };
  int changed = 0;
  std::vector<LinePtr> lines;
  lines.reserve(pm.lines.size());
  for (const LinePtr &line : pm.lines) {
    if (std::none_of(line->spans.begin(), line->spans.end(), untrusted_span)) {
      lines.push_back(line);
      continue;
    }
    ++changed;
    std::vector<Span> stretch;
    const auto close_stretch = [&] {
      const bool blank = std::all_of(stretch.begin(), stretch.end(), [](const Span &s) {
        return std::all_of(s.text.begin(), s.text.end(), [](char c) { return c == ' '; });
      });
      if (!stretch.empty() && !blank)
        lines.push_back(piece_of(*line, std::move(stretch)));
      stretch.clear();
    };
    for (const Span &span : line->spans) {
      if (untrusted_span(span))
        close_stretch();
      else
        stretch.push_back(span);
    }
    close_stretch();
  }
  pm.lines = std::move(lines);
  pm.n_chars = 0;
  for (const LinePtr &line : pm.lines)
    pm.n_chars +=
        static_cast<int>(qd::text::utf8_to_u32(line->text()).size());
  return changed;
}

std::vector<std::uint8_t> with_untrusted_ink(qd::pdf::Page &pristine,
                                             qd::pdf::Page &work,
                                             const UntrustedText &untrusted,
                                             const std::vector<LinePtr> &kept,
                                             double dpi,
                                             std::vector<std::uint8_t> png,
                                             const LogSink &log) {
  if (untrusted.spans.empty())
    return png;
  qd::pdf::Pixmap original, stripped;
  try {
    original =
        pristine.get_pixmap(qd::pdf::RenderOptions{dpi, true, std::nullopt});
    stripped = work.get_pixmap(qd::pdf::RenderOptions{dpi, true, std::nullopt});
  } catch (const std::exception &e) {
    log.warning(page_warning(pristine.number() + 1,
                             std::string("the ink of untrusted text could not be restored (") + e.what() +
                                 ") - that text is missing from the picture"));
    return png;
  }
  if (original.width != stripped.width || original.height != stripped.height ||
      original.n != stripped.n || original.stride != stripped.stride) {
    return png;
  }
  const double s = dpi / 72.0;
  const auto pixels = static_cast<std::size_t>(original.n);
  const auto window = [&](const Box &box, int pad) {
    return detail::pixel_window(pristine.displayed(qd::pdf::Rect(box)), s, pad,
                                original.width, original.height);
  };
  // The text written over the picture must not show in it twice: an
  // untrusted span's box may reach over a neighbouring line's letters.
  std::vector<std::uint8_t> written(static_cast<std::size_t>(original.width) *
                                    static_cast<std::size_t>(original.height));
  for (const LinePtr &line : kept) {
    for (const Span &span : line->spans) {
      const auto [x0, y0, x1, y1] = window(span.bbox, 0);
      for (int y = y0; y < y1; ++y) {
        std::fill_n(written.begin() +
                        static_cast<std::ptrdiff_t>(y) * original.width + x0,
                    std::max(0, x1 - x0), 1);
      }
    }
  }
  for (const auto &span : untrusted.spans) {
    // One pixel more on each side takes the anti-aliased edges along.
    const auto [x0, y0, x1, y1] = window(span.bbox, 1);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (written[static_cast<std::size_t>(y) *
                        static_cast<std::size_t>(original.width) +
                    static_cast<std::size_t>(x)]) {
          continue;
        }
        const std::size_t at = static_cast<std::size_t>(y) *
                                   static_cast<std::size_t>(original.stride) +
                               static_cast<std::size_t>(x) * pixels;
        std::copy_n(original.samples.begin() + static_cast<std::ptrdiff_t>(at),
                    pixels,
                    stripped.samples.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
  return stripped.tobytes("png");
}

namespace detail {

namespace {

// A pixel coordinate held to [0, limit] before it becomes an int, which a
// double beyond int's range (or NaN) cannot become.
int held_pixel(double v, int limit) {
  if (!(v > 0)) return 0;
  if (v >= limit) return limit;
  return static_cast<int>(v);
}

} // namespace

std::array<int, 4> pixel_window(const qd::pdf::Rect &box, double scale, int pad,
                                int width, int height) {
  return {held_pixel(std::floor(box.x0 * scale) - pad, width),
          held_pixel(std::floor(box.y0 * scale) - pad, height),
          held_pixel(std::ceil(box.x1 * scale) + pad, width),
          held_pixel(std::ceil(box.y1 * scale) + pad, height)};
}

} // namespace detail
} // namespace qd::engine
