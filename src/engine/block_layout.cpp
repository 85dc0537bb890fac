#include "engine/block_layout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/extraction.h"
#include "engine/office_fonts.h"
#include "fonts/faces.h"
#include "fonts/lru_memo.h"
#include "fonts/fontid.h"
#include "fonts/installed_files.h"
#include "fonts/open_face.h"
#include "pdfbackend/document.h"
#include "text/text.h"

namespace qd::engine {
namespace {

// White space as the rest of the engine strips it: the Unicode property plus
// the four information separators, which producers leave at line ends too.
using qd::text::is_space;

std::size_t code_points(std::string_view utf8) { return qd::text::utf8_to_u32(utf8).size(); }

// Rounded to one decimal from the exact binary value, so that tops which print
// alike sort as one row and the x order decides among them.
double tenths(double v) {
  if (!std::isfinite(v)) return v;
  char text[400];
  const auto printed = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
  double rounded = v;
  std::from_chars(text, printed.ptr, rounded);
  return rounded;
}

// One line with what the grouping tests read, worked out once.
struct Placed {
  LinePtr line;
  double x0, y0, x1, y1;
  double size;  // of its text, a list's bullet or number before it aside
  bool rtl;
  bool marked = false;  // begins with a list's bullet or an item's number
};

// Places the line; a bullet set larger than its item's text (a symbol font's
// square) does not set its size.
Placed place(const LinePtr& line) {
  const Box& b = line->bbox;
  Placed p{line, b[0], b[1], b[2], b[3], line->size(), line->rtl()};
  const std::string text = line->text();
  const std::u32string first = qd::text::utf8_to_u32(text.substr(0, text.find(' ')));
  p.marked = text.find(' ') != std::string::npos && detail::is_list_mark(first);
  if (p.marked && line->spans.size() > 1 && detail::is_list_mark(qd::text::utf8_to_u32(line->spans.front().text))) {
    p.size = 0.0;
    for (std::size_t i = 1; i < line->spans.size(); ++i) p.size = std::max(p.size, line->spans[i].size);
  }
  return p;
}

bool continues(const Placed& last, const Placed& line, const std::vector<Rule>& rules) {
  if (last.rtl != line.rtl) return false;
  const double size = std::max({1.0, last.size, line.size});
  if (std::min(last.size, line.size) / size < SIZE_RATIO) return false;
  if (line.y0 - last.y1 > VERTICAL_GAP * size) return false;

  const double v_overlap = std::min(last.y1, line.y1) - std::max(last.y0, line.y0);
  const double shorter = std::min(last.y1 - last.y0, line.y1 - line.y0);
  if (shorter > 0 && v_overlap > SAME_ROW * shorter) return false;

  const double h_overlap = std::min(last.x1, line.x1) - std::max(last.x0, line.x0);
  const double narrower = std::min(last.x1 - last.x0, line.x1 - line.x0);
  if (!(narrower > 0) || h_overlap < COLUMN_OVERLAP * narrower) return false;

  // An item's next line stands under its text, set in from its bullet.
  const double drift = line.rtl ? line.x1 - last.x1 : line.x0 - last.x0;
  const double inward = line.rtl ? -drift : drift;
  const bool under_item = last.marked && !line.marked && inward > 0 && inward <= HANGING_INDENT * size;
  if (std::abs(drift) > EDGE_DRIFT * size && !under_item) return false;

  // rules are sorted by y: those in the white between the lines decide.
  const double x0 = std::max(last.x0, line.x0), x1 = std::min(last.x1, line.x1);
  for (auto rule = std::ranges::lower_bound(rules, last.y1 - RULE_MARGIN, {}, &Rule::y);
       rule != rules.end() && rule->y <= line.y0 + RULE_MARGIN; ++rule) {
    const bool parts = rule->spanning ? rule->x0 <= x0 + RULE_MARGIN && rule->x1 >= x1 - RULE_MARGIN
                                      : rule->x0 < x1 && rule->x1 > x0;
    if (parts) return false;
  }
  return true;
}

// Points a line may reach into the lines above and below it and still stand
// between them.
constexpr double BETWEEN_MARGIN = 0.5;

// Whether a line of another block stands wholly between `last` and `line`
// across the width they share: an entry of a table of contents between two
// sub-entries. Joined over it, the block would put the sub-entry after it
// before the entry itself. `upright` is sorted by top.
bool line_between(const std::vector<Placed>& upright, const Placed& last, const Placed& line) {
  const auto first = std::lower_bound(upright.begin(), upright.end(), last.y1 - BETWEEN_MARGIN,
                                      [](const Placed& p, double y) { return p.y0 < y; });
  const double x0 = std::max(last.x0, line.x0), x1 = std::min(last.x1, line.x1);
  for (auto p = first; p != upright.end() && p->y0 < line.y0; ++p) {
    if (p->line == last.line || p->line == line.line || p->y1 > line.y0 + BETWEEN_MARGIN) continue;
    if (std::min(p->x1, x1) - std::max(p->x0, x0) > 0) return true;
  }
  return false;
}

double estimate(std::string_view text, double size, bool bold) {
  return static_cast<double>(code_points(text)) * size * (bold ? ESTIMATE_BOLD : ESTIMATE);
}

// Shaped, text is measured as a word processor sets it: joined Arabic letters
// take their joined forms' widths.
enum class Shaping { none, shaped };

std::optional<double> measured_in(const qd::fonts::FaceFile& file, std::string_view text, double size,
                                  Shaping shaping = Shaping::none) {
  const std::optional<double> width = shaping == Shaping::shaped
                                          ? qd::fonts::shaped_text_width(file.path, file.index, text, size)
                                          : qd::fonts::text_width(file.path, file.index, text, size);
  if (!width || !std::isfinite(*width)) return std::nullopt;
  return width;
}

std::optional<double> measured_advance(std::string_view text, std::string_view face, double size, bool bold,
                                       Shaping shaping = Shaping::none) {
  const std::optional<qd::fonts::FaceFile> file = detail::measuring_file(face);
  if (bold) {
    // When the plain name already gives that file, the synthetic factor
    // below widens it instead; erring wide never breaks a line.
    const std::optional<std::string> bold_file = qd::fonts::font_file(std::string(face) + " Bold");
    if (bold_file && (!file || file->path != *bold_file)) {
      if (auto width = measured_in({*bold_file, 0}, text, size, shaping)) return width;
      // A damaged bold file: the regular one with the synthetic factor serves.
    }
  }
  if (!file) return std::nullopt;
  const std::optional<double> width = measured_in(*file, text, size, shaping);
  if (!width) return std::nullopt;
  return *width * (bold ? SYNTHETIC_BOLD : 1.0);
}

// The span's text measured as Word will set it: in the installed face that
// renders it, else in the file of the family its run names.
std::optional<double> span_width(const Span& span, const IdentifiedFaces* identified, std::string_view text,
                                 double size, Shaping shaping = Shaping::none) {
  if (const qd::fonts::Face* face = face_for(span, identified)) {
    if (const std::optional<qd::fonts::FaceFile> file = qd::fonts::face_file(*face)) {
      return measured_in(*file, text, size, shaping);
    }
  }
  const FontTriple font = office_font(span, identified);
  return measured_advance(text, font.name, size, font.bold, shaping);
}

// How wide the line's words stand on the page: from its first glyph to its
// last. The line's box also holds a space drawn at either end, which is no
// part of the text.
double words_extent(const Line& line) {
  double lo = INFINITY, hi = -INFINITY;
  for (const Span& span : line.spans) {
    if (span.text.find_first_not_of(' ') == std::string::npos) continue;
    lo = std::min(lo, span.bbox[0]);
    hi = std::max(hi, span.bbox[2]);
  }
  return hi > lo ? hi - lo : line.bbox[2] - line.bbox[0];
}

// The span's spaces' widths on the page when they belong to its spaces one
// for one; none otherwise.
bool gaps_measured(const Span& span) {
  return static_cast<std::size_t>(std::count(span.text.begin(), span.text.end(), ' ')) == span.space_widths.size();
}

// The text's trailing white space cut off.
std::u32string without_trailing_space(std::u32string text) {
  while (!text.empty() && is_space(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::vector<Rule> horizontal_rules(qd::pdf::Page& page, double min_width) {
  std::vector<qd::pdf::Drawing> drawings;
  try {
    drawings = page.get_drawings();
  } catch (const std::exception&) {
    return {};  // a page whose paths cannot be read simply has no barriers
  }
  std::vector<Rule> rules;
  std::vector<Rule> pieces;  // thin drawings of any width
  // Rules part blocks on the page as shown, where the text boxes stand.
  for (const auto& drawing : drawings) {
    const qd::pdf::Rect r = page.displayed(drawing.rect);
    if (r.height() <= RULE_MAX_HEIGHT) {
      if (r.width() > 0) pieces.push_back({(r.y0 + r.y1) / 2, r.x0, r.x1, false});
      continue;
    }
    if (r.width() < min_width) continue;
    // A shaded band (a table's header row, a coloured bar) parts the text on
    // it from the text beside it as a rule would: its edges are barriers.
    if (drawing.type == "s") continue;
    const std::optional<qd::pdf::Rgb> fill = drawing.fill(page);
    if (!fill || std::ranges::all_of(*fill, [](double c) { return c >= PAPER_LEVEL; })) continue;
    rules.push_back({r.y0, r.x0, r.x1, true});
    rules.push_back({r.y1, r.x0, r.x1, true});
  }
  // A table's rule is often drawn cell by cell: pieces end to end on one
  // height are one rule, and a narrow column's piece is part of it.
  std::ranges::sort(pieces, [](const Rule& a, const Rule& b) { return std::pair(a.y, a.x0) < std::pair(b.y, b.x0); });
  std::vector<Rule> joined;
  for (const Rule& piece : pieces) {
    // The rules on this height so far are the last ones made.
    Rule* on = nullptr;
    for (auto r = joined.rbegin(); r != joined.rend() && piece.y - r->y <= RULE_SAME_HEIGHT; ++r) {
      if (piece.x0 <= r->x1 + RULE_PIECE_GAP) {
        on = &*r;
        break;
      }
    }
    if (on) {
      on->x1 = std::max(on->x1, piece.x1);
    } else {
      joined.push_back(piece);
    }
  }
  for (const Rule& rule : joined) {
    if (rule.x1 - rule.x0 >= min_width) rules.push_back(rule);
  }
  std::ranges::stable_sort(rules, {}, &Rule::y);
  return rules;
}

std::vector<Block> group_text_blocks(const std::vector<LinePtr>& lines, const std::optional<std::vector<Rule>>& rules) {
  std::vector<Placed> upright;
  std::vector<LinePtr> rotated;
  for (const auto& line : lines) {
    if (std::abs(line->angle()) < UPRIGHT_LIMIT) {
      upright.push_back(place(line));
    } else {
      rotated.push_back(line);
    }
  }
  std::stable_sort(upright.begin(), upright.end(), [](const Placed& a, const Placed& b) {
    return std::pair(tenths(a.y0), a.x0) < std::pair(tenths(b.y0), b.x0);
  });

  std::vector<Rule> barriers = rules.value_or(std::vector<Rule>{});
  std::ranges::stable_sort(barriers, {}, &Rule::y);

  std::vector<Block> blocks;
  std::vector<const Placed*> last;  // the bottom line of each block, in block order
  for (const Placed& line : upright) {
    std::size_t joined = 0;
    while (joined < blocks.size() &&
           (!continues(*last[joined], line, barriers) || line_between(upright, *last[joined], line))) {
      ++joined;
    }
    if (joined == blocks.size()) {
      blocks.emplace_back();
      last.push_back(nullptr);
    }
    blocks[joined].push_back(line.line);
    last[joined] = &line;
  }
  for (const auto& line : rotated) blocks.push_back({line});
  return blocks;
}

std::string block_alignment(const Block& block, bool rtl) {
  // A single line's box fits its glyphs, so centring hides the width a
  // substitute font changes; right-to-left text keeps its starting edge.
  // An empty block has no edge to go by and is placed like a single line.
  if (block.size() <= 1) return rtl ? "r" : "ctr";

  auto spread = [&](auto edge) {
    double lo = edge(*block.front()), hi = lo;
    for (const auto& line : block) {
      lo = std::min(lo, edge(*line));
      hi = std::max(hi, edge(*line));
    }
    return hi - lo;
  };
  const double left = spread([](const Line& l) { return l.bbox[0]; });
  const double right = spread([](const Line& l) { return l.bbox[2]; });
  const double centre = spread([](const Line& l) { return (l.bbox[0] + l.bbox[2]) / 2; });

  if (left <= JUSTIFIED && right <= JUSTIFIED) return rtl ? "r" : "l";
  // The steadiest edge is the one the text was set against; a short last line
  // of a ragged paragraph thus stays under the line above it.
  if (left <= right && left <= centre) return "l";
  if (right <= centre) return "r";
  return "ctr";
}

double text_advance(std::string_view text, std::string_view face, double size, bool bold) {
  try {
    if (const std::optional<double> width = measured_advance(text, face, size, bold)) return *width;
  } catch (const std::exception&) {
    // The font index or the file could not be read: the estimate serves.
  }
  return estimate(text, size, bold);
}

double span_advance(const Span& span, const IdentifiedFaces* identified, double size) {
  try {
    if (const std::optional<double> width = span_width(span, identified, span.text, size)) return *width;
  } catch (const std::exception&) {
    // The font index or the file could not be read: the estimate serves.
  }
  return estimate(span.text, size, span.bold);
}

namespace {

// The line's width as its faces set it, shaped and kerned, with the number of
// its characters and its largest size; none when a face cannot be measured.
struct NaturalWidth {
  double width = 0;
  std::size_t chars = 0;
  double largest = 0;
};

std::optional<NaturalWidth> measure_natural(const Line& line, const IdentifiedFaces* identified, double scale) {
  std::vector<const Span*> spans;
  for (const auto& span : line.spans) {
    if (!span.text.empty()) spans.push_back(&span);
  }
  if (spans.empty()) return std::nullopt;
  try {
    NaturalWidth n;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const Span& span = *spans[i];
      std::u32string text = qd::text::utf8_to_u32(span.text);
      // Trailing space at the line's end is not drawn and takes no width in the box.
      if (i + 1 == spans.size()) text = without_trailing_space(std::move(text));
      const std::optional<double> width = span_width(span, identified, qd::text::u32_to_utf8(text),
                                                     written_size(span.size, scale), Shaping::shaped);
      if (!width) return std::nullopt;
      n.width += *width;
      n.chars += text.size();
      n.largest = std::max(n.largest, span.size);
    }
    return n;
  } catch (const std::exception&) {
    return std::nullopt;  // a face that cannot be found or measured
  }
}

}  // namespace

double written_size(double size, double scale) {
  if (!(scale > 0) || !(size > 0)) return size;
  const double half_points = std::clamp(std::nearbyint(std::max(LEAST_WRITTEN_SIZE, size * scale) * 2), 2.0,
                                        2.0 * MOST_WRITTEN_SIZE);
  return half_points / 2 / scale;
}

double line_tracking(const Line& line, const IdentifiedFaces* identified, double scale) {
  if (std::abs(line.angle()) >= UPRIGHT_LIMIT) return 0;
  // Letter spacing parts joined right-to-left letters.
  if (line.rtl()) return 0;
  const std::optional<NaturalWidth> n = measure_natural(line, identified, scale);
  if (!n) return 0;
  return detail::tracking_from_widths(words_extent(line), n->width, n->chars, n->largest);
}

namespace {

// A line's words and spaces measured, shaped, in the faces that render it.
struct GapMeasures {
  std::vector<double> own;  // the face's space, per span
  double natural = 0;       // the spans' natural width, spaces included
  double words = 0;         // the words' natural width: the spans' less their spaces
  double page_words = 0;    // the words' width on the page: the line's less its gaps
  std::size_t spaces = 0;
  double largest = 0;
};

// None when a span's gaps were not measured, the line has no space, or a
// face cannot be measured.
std::optional<GapMeasures> measure_gaps(const Line& line, const IdentifiedFaces* identified, double scale) {
  GapMeasures m;
  m.own.assign(line.spans.size(), 0.0);
  double gaps = 0;
  for (const Span& span : line.spans) {
    if (!gaps_measured(span)) return std::nullopt;
    m.spaces += span.space_widths.size();
  }
  if (m.spaces == 0) return std::nullopt;
  try {
    for (std::size_t i = 0; i < line.spans.size(); ++i) {
      const Span& span = line.spans[i];
      if (span.text.empty() || !(span.size > 0)) continue;
      const double size = written_size(span.size, scale);
      const std::optional<double> width = span_width(span, identified, span.text, size, Shaping::shaped);
      const std::optional<double> space = span_width(span, identified, " ", size);
      if (!width || !space || !(*space > 0)) return std::nullopt;
      m.own[i] = *space;
      m.natural += *width;
      m.words += *width - *space * static_cast<double>(span.space_widths.size());
      m.largest = std::max(m.largest, span.size);
      for (const double gap : span.space_widths) gaps += gap;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  m.page_words = words_extent(line) - gaps;
  return m;
}

// Letters, not spaces: what letter spacing applies to in a span.
std::size_t letters_of(const Span& span) {
  const std::u32string text = qd::text::utf8_to_u32(span.text);
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return c != U' '; }));
}

}  // namespace

LineFit line_fit(const Line& line, const IdentifiedFaces* identified, double scale) {
  if (std::abs(line.angle()) >= UPRIGHT_LIMIT) return {};
  const bool rtl = line.rtl();
  const std::optional<GapMeasures> m = measure_gaps(line, identified, scale);
  if (rtl) {
    // Spaces can only widen: a line already wider than the PDF's is narrowed.
    double natural = 0;
    if (m) {
      natural = m->natural;
    } else if (const std::optional<NaturalWidth> n = measure_natural(line, identified, scale)) {
      natural = n->width;
    }
    const double page = words_extent(line);
    if (natural > 0 && page > 0 && natural > (1 + WIDTH_DEAD_BAND) * page) {
      return {0, {}, std::max(LEAST_WIDTH, page / natural)};
    }
  }
  if (!m) return {line_tracking(line, identified, scale), {}};

  // Every space as wide as its gap, as far as spaces can be widened: a word
  // processor may keep a space's own width whatever spacing narrows it
  // (LibreOffice does), so what narrower gaps give up falls to the words. The
  // words are then made as wide as on the page by their letters' spacing where
  // letters may be spaced, and what is left is shared among the spaces, so
  // that the line ends where the PDF's does.
  double narrower = 0;
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    for (const double gap : line.spans[i].space_widths) narrower += std::min(0.0, gap - m->own[i]);
  }
  LineFit fit;
  double left = m->page_words + narrower - m->words;
  if (!rtl) {
    std::size_t letters = 0;
    for (const Span& span : line.spans) letters += letters_of(span);
    fit.tracking = detail::tracking_from_widths(m->words + left, m->words, letters, m->largest);
    for (const Span& span : line.spans) left -= fit.tracking / 1000.0 * span.size * static_cast<double>(letters_of(span));
  }
  const double limit = WORDS_SHARE * m->largest;
  const double share = std::clamp(left / static_cast<double>(m->spaces), -limit, limit);
  if (!std::isfinite(share)) return {line_tracking(line, identified, scale), {}};

  fit.spaces.resize(line.spans.size());
  double gained = 0;
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    const Span& span = line.spans[i];
    for (const double gap : span.space_widths) {
      double d = std::max(0.0, std::max(0.0, gap - m->own[i]) + share);
      if (!std::isfinite(d) || d < SPACE_DEAD_BAND * span.size) d = 0;
      gained += d;
      fit.spaces[i].push_back(d);
    }
  }
  // Each widened space is a run of its own; a left-to-right line whose spaces
  // gain little in all is letter-spaced as a whole instead. Right to left,
  // the spaces are all there is to fit by.
  if (gained == 0) return {fit.tracking, {}};
  if (!rtl && gained < SPACES_WORTH * m->largest) return {line_tracking(line, identified, scale), {}};
  return fit;
}

namespace detail {

std::optional<qd::fonts::FaceFile> measuring_file(std::string_view face) {
  if (const std::optional<std::string> file = qd::fonts::font_file(face)) return qd::fonts::FaceFile{*file, 0};
  return qd::fonts::metric_match(face);
}

double tracking_from_widths(double box_width, double natural, std::size_t chars, double size) {
  constexpr std::size_t LEAST_CHARS = 3;
  if (chars < LEAST_CHARS || !(natural > 0) || !(size > 0)) return 0;
  const double t = (box_width - natural) / static_cast<double>(chars) / size * 1000.0;
  if (!std::isfinite(t) || std::abs(t) < TRACKING_DEAD_BAND) return 0;
  return std::clamp(t, TRACK_MIN, TRACK_MAX);
}

}  // namespace detail

}  // namespace qd::engine
