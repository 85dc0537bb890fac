// Page text extraction: from the page's structured text to its page model.
#include "engine/extraction.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <cmath>
#include <deque>

#include "engine/rtl.h"
#include "pdfbackend/document.h"
#include "pdfbackend/unicode_text.h"

namespace qd::engine {

namespace {

using qd::pdf::TextChar;
using qd::pdf::detail::u32_to_utf8;
using qd::pdf::detail::utf8_to_u32;

constexpr double SAME_ORIGIN = 0.05;
constexpr double OVERPRINT_DISTANCE = 0.35;
constexpr std::size_t OVERPRINT_MEMORY = 64;
constexpr double DUPLICATE_IOU = 0.8;
constexpr std::size_t DUPLICATE_LINE_MEMORY = 200;
constexpr double BASELINE_TOL_MIN = 1.5;
constexpr double BASELINE_TOL_PER_SIZE = 0.35;
constexpr double FRAGMENT_GAP_MIN = 3.0;
constexpr double FRAGMENT_GAP_PER_SIZE = 2.6;
// Spans of two scripts further apart than this (em) are two words.
constexpr double SCRIPT_GAP = 0.15;
// Em. Glyphs of one direction this far apart end a line in the text model; in
// one span they are neighbours only across a change of direction, and are
// separate words (table cells).
constexpr double CELL_GAP = 0.8;
// A gap of GUTTER_MIN em or more between fragments on one baseline separates
// two columns when none of the GUTTER_LINES nearest lines above it, or below
// it, within GUTTER_REACH em and over the fragments' width, crosses its middle.
constexpr double GUTTER_MIN = 1.0;
constexpr double GUTTER_REACH = 5.0;
constexpr int GUTTER_LINES = 2;
// A page's corrupt-layer bar: one junction per this many right-to-left letters
// when that is above the fixed threshold.
constexpr std::size_t RTL_LETTERS_PER_JUNCTION = 500;
constexpr int FLAG_ITALIC = 2;
constexpr int FLAG_BOLD = 16;

bool is_space(char32_t c) {
  // What a reader counts as blank: Unicode white space and the information separators.
  return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F);
}

bool all_space(std::u32string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

std::u32string_view strip(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_letter_or_mark(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// A word character that is neither a decimal digit nor an underscore.
bool is_word_letter(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_digit(char32_t c) {
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool mostly_rtl(std::string_view utf8) {
  int rtl = 0, ltr = 0;
  for (char32_t c : utf8_to_u32(utf8)) {
    if (is_rtl_char(c)) {
      ++rtl;
    } else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) {
      ++ltr;
    }
  }
  return rtl > ltr;
}

bool near(const qd::pdf::Point& a, const qd::pdf::Point& b, double limit) {
  return std::abs(a.x - b.x) < limit && std::abs(a.y - b.y) < limit;
}

// A space between two words, with every other field of the span before it.
// Horizontal distance between two boxes; negative when they overlap.
double box_gap(const Box& a, const Box& b) { return std::max(b[0] - a[2], a[0] - b[2]); }

Span separator_after(const Span& before) {
  Span separator = before;
  separator.text.assign(1, ' ');
  return separator;
}

Box to_box(const qd::pdf::Box& b) { return Box{b[0], b[1], b[2], b[3]}; }

Box unite(const Box& a, const Box& b) {
  return Box{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

std::string chars_text(std::span<const TextChar> chars) {
  std::u32string text;
  text.reserve(chars.size());
  for (const auto& ch : chars) text += ch.c;
  return u32_to_utf8(text);
}

// Spaces and punctuation: characters that take their direction from their
// neighbours (numeric terminators such as % left out: they go with a number).
bool is_neutral(char32_t c) {
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_OTHER_NEUTRAL:
    case U_COMMON_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// A right-to-left span drawn in visual order begins in the stream with its
// leftmost glyphs, the end of its text. Spaces and punctuation drawn first and
// lying left of all its letters (the " — " between an Arabic title and the
// Latin one after it) belong after the letters; left in front they would glue
// the Latin word that follows to the last Arabic letter. Those lying right of
// all its letters stay in front.
std::string rtl_span_text(std::span<const TextChar> chars) {
  std::size_t lead = 0;
  while (lead < chars.size() && is_neutral(chars[lead].c)) ++lead;
  if (lead == 0 || lead == chars.size()) return reorder_rtl_chars(chars);
  double letters_left = INFINITY, letters_right = -INFINITY;
  for (std::size_t i = lead; i < chars.size(); ++i) {
    if (!is_rtl_char(chars[i].c)) continue;
    letters_left = std::min(letters_left, chars[i].bbox[0]);
    letters_right = std::max(letters_right, chars[i].bbox[2]);
  }
  std::vector<TextChar> front, tail;
  // By their middles: a space's box may overlap the letter beside it a little.
  for (std::size_t i = 0; i < lead; ++i) {
    const double middle = (chars[i].bbox[0] + chars[i].bbox[2]) / 2;
    if (middle <= letters_left) {
      tail.push_back(chars[i]);
    } else if (middle >= letters_right) {
      front.push_back(chars[i]);
    } else {
      return reorder_rtl_chars(chars);  // among the letters: no telling where it belongs
    }
  }
  if (tail.empty()) return reorder_rtl_chars(chars);
  std::vector<TextChar> moved = std::move(front);
  moved.insert(moved.end(), chars.begin() + static_cast<std::ptrdiff_t>(lead), chars.end());
  moved.insert(moved.end(), tail.rbegin(), tail.rend());  // read right to left
  return reorder_rtl_chars(moved);
}

// The text a span contributes; blank when it holds nothing but white space.
std::string span_text(const qd::pdf::TextSpan& span) {
  std::string text;
  if (!span.chars.empty()) {
    text = chars_text(span.chars);
    if (has_rtl(text)) {
      text = rtl_span_text(span.chars);
    } else {
      text = fix_latin_mapping(chars_text(clean_latin_glyphs(span.chars)));
    }
  } else {
    text = span.text;
  }
  std::u32string u = utf8_to_u32(text);
  if (all_space(u)) return {};
  if (u.find_first_of(U"\r\n") != std::u32string::npos) {
    for (auto& c : u) {
      if (c == U'\r' || c == U'\n') c = U' ';
    }
    while (!u.empty() && is_space(u.back())) u.pop_back();
    if (all_space(u)) return {};
    text = u32_to_utf8(u);
  }
  return normalise_arabic(text);
}

Span make_span(const qd::pdf::TextSpan& tspan, std::string text) {
  Span span;
  span.text = std::move(text);
  span.bbox = to_box(tspan.bbox);
  span.font = tspan.font;
  span.color = tspan.color;
  span.size = std::nearbyint(tspan.size * 10.0) / 10.0;
  span.bold = (tspan.flags & FLAG_BOLD) != 0;
  span.italic = (tspan.flags & FLAG_ITALIC) != 0;
  return span;
}

// A right-to-left span holds Latin or digits only because the text model
// keeps a line going across a change of direction whatever the gap, so table
// cells a row apart can arrive as one span ("البند" and "الربع الأول 2023",
// 90 pt apart). Its glyphs are split into pieces where their boxes leave a gap
// of CELL_GAP: each piece is then ordered by itself and placed as a word.
std::vector<qd::pdf::TextSpan> cell_pieces(const qd::pdf::TextSpan& span) {
  if (span.chars.size() < 2 || !has_rtl(chars_text(span.chars))) return {span};
  std::vector<std::size_t> by_left(span.chars.size());
  for (std::size_t i = 0; i < by_left.size(); ++i) by_left[i] = i;
  std::stable_sort(by_left.begin(), by_left.end(),
                   [&](std::size_t a, std::size_t b) { return span.chars[a].bbox[0] < span.chars[b].bbox[0]; });
  const double gap = CELL_GAP * span.size;
  std::vector<int> piece_of(span.chars.size());
  int pieces = 0;
  double right = -INFINITY;
  for (std::size_t i : by_left) {
    const auto& box = span.chars[i].bbox;
    if (box[0] - right >= gap) ++pieces;
    piece_of[i] = pieces - 1;
    right = std::max<double>(right, box[2]);
  }
  if (pieces < 2) return {span};
  // Pieces in the order their first glyphs were drawn.
  std::vector<int> rank(static_cast<std::size_t>(pieces), -1);
  int next_rank = 0;
  for (int p : piece_of) {
    if (rank[static_cast<std::size_t>(p)] < 0) rank[static_cast<std::size_t>(p)] = next_rank++;
  }
  std::vector<qd::pdf::TextSpan> out(static_cast<std::size_t>(pieces));
  for (auto& piece : out) {
    piece = span;
    piece.chars.clear();
  }
  for (std::size_t i = 0; i < span.chars.size(); ++i) {
    auto& piece = out[static_cast<std::size_t>(rank[static_cast<std::size_t>(piece_of[i])])];
    const auto& c = span.chars[i];
    piece.bbox = piece.chars.empty() ? c.bbox : unite(piece.bbox, c.bbox);
    if (piece.chars.empty()) piece.origin = c.origin;
    piece.chars.push_back(c);
  }
  return out;
}

// The spans of one line of the structured text. A blank span between two
// words is the space a gap implied; it is kept as one space, as joining keeps
// one between fragments, or the words on either side would run together.
std::vector<Span> line_spans(const qd::pdf::TextLine& tline) {
  std::vector<qd::pdf::TextSpan> pieces;
  for (const auto& tspan : tline.spans) {
    auto split = cell_pieces(tspan);
    pieces.insert(pieces.end(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
  }
  std::vector<Span> spans;
  bool trailing_separator = false;
  for (const auto& tspan : pieces) {
    std::string t = span_text(tspan);
    if (t.empty()) {
      if (!spans.empty() && !trailing_separator && !spans.back().text.ends_with(' ')) {
        spans.push_back(make_span(tspan, " "));
        trailing_separator = true;
      }
      continue;
    }
    const Box box = to_box(tspan.bbox);
    const bool twice = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.text == t && detail::iou(s.bbox, box) > DUPLICATE_IOU;
    });
    if (twice) continue;
    spans.push_back(make_span(tspan, std::move(t)));
    trailing_separator = false;
  }
  if (trailing_separator) spans.pop_back();
  return spans;
}

std::u32string line_text(const Line& line) { return utf8_to_u32(line.text()); }

}  // namespace

std::vector<TextChar> clean_latin_glyphs(std::span<const TextChar> chars) {
  // One glyph a ToUnicode map expanded arrives as several records at one origin.
  std::vector<TextChar> gathered;
  gathered.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t end = i + 1;
    while (end < chars.size() && near(chars[end].origin, chars[i].origin, SAME_ORIGIN)) ++end;
    bool letters = true, blanks = true;
    for (std::size_t k = i + 1; k < end; ++k) {
      letters = letters && is_letter_or_mark(chars[k].c);
      blanks = blanks && is_space(chars[k].c);
    }
    if (end - i > 1 && !letters && !blanks) {
      gathered.push_back(chars[i]);
    } else {
      gathered.insert(gathered.end(), chars.begin() + static_cast<std::ptrdiff_t>(i),
                      chars.begin() + static_cast<std::ptrdiff_t>(end));
    }
    i = end;
  }

  // Faked bold and overprinting paint one character again a hair away.
  std::vector<TextChar> kept;
  kept.reserve(gathered.size());
  std::deque<const TextChar*> remembered;
  for (const auto& ch : gathered) {
    if (is_space(ch.c)) {
      kept.push_back(ch);
      continue;
    }
    const bool repeat = std::any_of(remembered.begin(), remembered.end(), [&](const TextChar* r) {
      return r->c == ch.c && near(r->origin, ch.origin, OVERPRINT_DISTANCE);
    });
    if (repeat) continue;
    remembered.push_back(&ch);
    if (remembered.size() > OVERPRINT_MEMORY) remembered.pop_front();
    kept.push_back(ch);
  }
  return kept;
}

std::string fix_latin_mapping(std::string_view text) {
  std::u32string u = utf8_to_u32(text);
  bool changed = false;
  for (std::size_t i = 1; i < u.size(); ++i) {
    if (u[i] != 0x02C7 || !is_word_letter(u[i - 1])) continue;
    if (i + 1 == u.size() || is_word_letter(u[i + 1]) || is_space(u[i + 1])) {
      u[i] = 0x2019;
      changed = true;
    }
  }
  return changed ? u32_to_utf8(u) : std::string(text);
}

std::vector<LinePtr> drop_overprinted_lines(const std::vector<LinePtr>& lines) {
  std::vector<LinePtr> kept;
  std::deque<std::pair<std::u32string, const Line*>> recent;
  for (const auto& line : lines) {
    const std::u32string text(strip(line_text(*line)));
    const bool repeat = std::any_of(recent.begin(), recent.end(), [&](const auto& r) {
      return r.first == text && detail::iou(r.second->bbox, line->bbox) > DUPLICATE_IOU;
    });
    if (repeat) continue;
    kept.push_back(line);
    recent.emplace_back(text, line.get());
    if (recent.size() > DUPLICATE_LINE_MEMORY) recent.pop_front();
  }
  return kept;
}

namespace {

// The non-blank spans of a left-to-right line by their places, a space
// wherever two stand apart: for pieces drawn out of order (a number's digits
// after its slashes), whose blank spans stand where the stream had its gaps.
std::vector<Span> words_left_to_right(std::vector<Span> spans) {
  std::vector<Span> words;
  for (auto& span : spans) {
    if (!all_space(utf8_to_u32(span.text))) words.push_back(std::move(span));
  }
  std::stable_sort(words.begin(), words.end(), [](const Span& a, const Span& b) {
    return a.bbox[0] + a.bbox[2] < b.bbox[0] + b.bbox[2];
  });
  std::vector<Span> out;
  out.reserve(words.size() * 2);
  for (auto& word : words) {
    if (!out.empty()) {
      const Span& prev = out.back();
      const bool apart = box_gap(prev.bbox, word.bbox) >= SCRIPT_GAP * std::max(prev.size, word.size);
      if (apart && !prev.text.ends_with(' ') && !word.text.starts_with(' ')) out.push_back(separator_after(prev));
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Drawn out of order: some span lies wholly left of one drawn before it.
bool drawn_out_of_order(const std::vector<Span>& spans) {
  double rightmost_start = -INFINITY;
  for (const auto& span : spans) {
    if (all_space(utf8_to_u32(span.text))) continue;
    if (span.bbox[2] <= rightmost_start) return true;
    rightmost_start = std::max(rightmost_start, span.bbox[0]);
  }
  return false;
}

// Fragments of a line that overlap on the page were drawn as separate
// portions of one stretch (a date's slashes in a fallback font, its digits in
// another): one after the other they would read "/ / 31 03 2024", so their
// spans are put in reading order together.
LinePtr join_in_order(const std::vector<LinePtr>& group) {
  LinePtr joined = detail::join(group);
  if (group.size() < 2) return joined;
  bool overlap = false;
  for (std::size_t i = 0; i < group.size() && !overlap; ++i) {
    for (std::size_t k = i + 1; k < group.size() && !overlap; ++k) {
      overlap = std::min(group[i]->bbox[2], group[k]->bbox[2]) - std::max(group[i]->bbox[0], group[k]->bbox[0]) > 0;
    }
  }
  if (!overlap) return joined;
  // The group's own text decides: a date among the cells of an Arabic table
  // row reads left to right.
  const std::string text = joined->text();
  if (is_rtl_paragraph(text) || mostly_rtl(text)) {
    joined->spans = detail::space_between_words(detail::spans_in_reading_order(std::move(joined->spans)));
    return joined;
  }
  joined->spans = words_left_to_right(std::move(joined->spans));
  return joined;
}

}  // namespace

std::vector<LinePtr> merge_baseline_fragments(const std::vector<LinePtr>& lines) {
  if (lines.empty()) return {};
  std::vector<LinePtr> by_bottom = lines;
  std::stable_sort(by_bottom.begin(), by_bottom.end(),
                   [](const LinePtr& a, const LinePtr& b) { return a->bbox[3] < b->bbox[3]; });

  struct Anchor {
    double base;
    double angle;
    std::vector<LinePtr> bucket;
  };
  std::vector<Anchor> anchors;
  for (const auto& line : by_bottom) {
    const double angle = std::nearbyint(line->angle());
    const double tol = std::max(BASELINE_TOL_MIN, BASELINE_TOL_PER_SIZE * line->size());
    auto it = std::find_if(anchors.begin(), anchors.end(), [&](const Anchor& a) {
      return a.angle == angle && std::abs(a.base - line->bbox[3]) <= tol;
    });
    if (it == anchors.end()) {
      anchors.push_back(Anchor{line->bbox[3], angle, {line}});
    } else {
      it->bucket.push_back(line);
    }
  }

  // Each bucket in reading order, and the gaps between its neighbours.
  struct Gap {
    double left, right;
  };
  std::vector<bool> rtl(anchors.size());
  std::vector<std::vector<Gap>> gaps(anchors.size());
  for (std::size_t b = 0; b < anchors.size(); ++b) {
    auto& bucket = anchors[b].bucket;
    if (bucket.size() == 1) continue;
    std::stable_sort(bucket.begin(), bucket.end(),
                     [](const LinePtr& a, const LinePtr& b) { return a->bbox[0] < b->bbox[0]; });
    std::string joined;
    for (const auto& line : bucket) joined += line->text();
    rtl[b] = is_rtl_paragraph(joined);
    if (rtl[b]) std::reverse(bucket.begin(), bucket.end());
    for (std::size_t i = 1; i < bucket.size(); ++i) {
      const Line& prev = *bucket[i - 1];
      const Line& next = *bucket[i];
      gaps[b].push_back(rtl[b] ? Gap{next.bbox[2], prev.bbox[0]} : Gap{prev.bbox[2], next.bbox[0]});
    }
  }
  // Two columns with a narrow gutter put their lines on common baselines with
  // a gap the fragment rule would bridge, joining half a sentence of each
  // column into one line. Such a gap is a gutter when the nearest lines
  // above it, or those below it, over the fragments' width leave its middle
  // free, as two columns do; the wide word spaces of a justified line or the
  // gap after a heading's number have words above and below them.
  const auto is_gutter = [&](std::size_t b, const Gap& g, double size, double span_left, double span_right) {
    const double width = g.right - g.left;
    if (anchors[b].angle != 0 || width < GUTTER_MIN * size) return false;
    const double left = g.left + width / 4, right = g.right - width / 4;
    // The nearest baselines above and below with text over the fragments'
    // width, and whether their text runs across the gap's middle: a line
    // across it, or lines on both sides with no more than a word space
    // between them (fragments not yet joined).
    struct Neighbour {
      double distance;
      bool crosses, left_of, right_of;  // text across the middle, left of it, right of it
    };
    std::vector<Neighbour> above, below;
    for (std::size_t o = 0; o < anchors.size(); ++o) {
      const double distance = anchors[o].base - anchors[b].base;
      if (o == b || anchors[o].angle != 0 || std::abs(distance) > GUTTER_REACH * size) continue;
      bool relevant = false, crosses = false;
      double left_end = -INFINITY, right_start = INFINITY;
      for (const auto& l : anchors[o].bucket) {
        if (l->bbox[2] <= span_left || l->bbox[0] >= span_right) continue;
        relevant = true;
        if (l->bbox[2] <= left) {
          left_end = std::max(left_end, l->bbox[2]);
        } else if (l->bbox[0] >= right) {
          right_start = std::min(right_start, l->bbox[0]);
        } else {
          crosses = true;
        }
      }
      if (!relevant) continue;
      crosses = crosses || right_start - left_end < GUTTER_MIN * size;
      (distance < 0 ? above : below)
          .push_back(Neighbour{std::abs(distance), crosses, std::isfinite(left_end), std::isfinite(right_start)});
    }
    // The columns may begin under a heading or end above a footer that runs
    // across them: one side suffices.
    // Its nearest baselines leave the middle free and, between them, have
    // text on both sides of it: an indented block beside a heading's number
    // has text on one side only.
    const auto side_is_free = [](std::vector<Neighbour>& side) {
      std::sort(side.begin(), side.end(), [](const Neighbour& a, const Neighbour& b) { return a.distance < b.distance; });
      if (side.size() < static_cast<std::size_t>(GUTTER_LINES)) return false;
      const auto nearest = std::span(side).first(static_cast<std::size_t>(GUTTER_LINES));
      return std::none_of(nearest.begin(), nearest.end(), [](const Neighbour& n) { return n.crosses; }) &&
             std::any_of(nearest.begin(), nearest.end(), [](const Neighbour& n) { return n.left_of; }) &&
             std::any_of(nearest.begin(), nearest.end(), [](const Neighbour& n) { return n.right_of; });
    };
    return side_is_free(above) || side_is_free(below);
  };

  std::vector<LinePtr> result;
  for (std::size_t b = 0; b < anchors.size(); ++b) {
    const auto& bucket = anchors[b].bucket;
    if (bucket.size() == 1) {
      result.push_back(bucket.front());
      continue;
    }
    std::vector<LinePtr> group{bucket.front()};
    for (std::size_t i = 1; i < bucket.size(); ++i) {
      const Line& prev = *bucket[i - 1];
      const Gap& g = gaps[b][i - 1];
      const double gap = g.right - g.left;
      const Line& next = *bucket[i];
      const double span_left = std::min(prev.bbox[0], next.bbox[0]), span_right = std::max(prev.bbox[2], next.bbox[2]);
      if (gap <= std::max(FRAGMENT_GAP_MIN, FRAGMENT_GAP_PER_SIZE * prev.size()) &&
          !is_gutter(b, g, prev.size(), span_left, span_right)) {
        group.push_back(bucket[i]);
      } else {
        result.push_back(join_in_order(group));
        group = {bucket[i]};
      }
    }
    result.push_back(join_in_order(group));
  }
  return result;
}

// A broken mapping sends glyphs to Latin letters, and where a font has no
// mapping at all the code itself becomes the character: Cyrillic, Devanagari
// or Thai letters stuck to Arabic ones. Genuine text puts a space between a
// right-to-left word and a word of any other script.
int text_looks_corrupted(std::string_view text) {
  const std::u32string u = utf8_to_u32(text);
  const auto foreign_letter = [](char32_t c) {
    return is_ascii_letter(c) || (!is_rtl_char(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0);
  };
  int junctions = 0;
  for (std::size_t i = 1; i < u.size(); ++i) {
    const char32_t a = u[i - 1], b = u[i];
    if ((is_rtl_char(a) && foreign_letter(b)) || (foreign_letter(a) && is_rtl_char(b))) ++junctions;
  }
  return junctions;
}

// A few real touches in the drawing (a footnote letter on a Persian word) are
// noise on a page of thousands of letters; the bar rises with the page's
// right-to-left text so that such a page keeps its text.
int page_extraction_is_broken(const PageModel& pm, int threshold) {
  int total = 0;
  std::size_t rtl_letters = 0;
  for (const auto& line : pm.lines) {
    const std::string text = line->text();
    total += text_looks_corrupted(text);
    for (char32_t c : utf8_to_u32(text)) rtl_letters += is_rtl_char(c) && is_letter_or_mark(c) ? 1 : 0;
  }
  const auto bar = std::max<std::size_t>(static_cast<std::size_t>(std::max(threshold, 0)), rtl_letters / RTL_LETTERS_PER_JUNCTION);
  return static_cast<std::size_t>(total) >= bar ? total : 0;
}

namespace detail {

double iou(const Box& a, const Box& b) {
  const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
  const double h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
  if (w <= 0 || h <= 0) return 0.0;
  const double overlap = w * h;
  const double area_a = (a[2] - a[0]) * (a[3] - a[1]);
  const double area_b = (b[2] - b[0]) * (b[3] - b[1]);
  const double union_area = area_a + area_b - overlap;
  return union_area > 0 ? overlap / union_area : 0.0;
}

std::vector<Span> lift_leading_number(std::vector<Span> spans) {
  if (spans.size() < 2) return spans;
  std::string joined;
  for (const auto& span : spans) joined += span.text;
  if (!is_rtl_paragraph(joined)) return spans;

  const Span& last = spans.back();
  const std::u32string last_text = utf8_to_u32(last.text);
  if (strip(last_text).empty()) return spans;
  if (!std::all_of(last_text.begin(), last_text.end(), [](char32_t c) { return is_digit(c) || is_space(c); })) {
    return spans;
  }
  double rightmost = -INFINITY;
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) rightmost = std::max(rightmost, spans[i].bbox[2]);
  if (last.bbox[0] < rightmost) return spans;

  Span moved = spans.back();
  spans.pop_back();
  if (!moved.text.ends_with(' ') && !spans.front().text.starts_with(' ')) moved.text += ' ';
  spans.insert(spans.begin(), std::move(moved));
  return spans;
}

namespace {

// Only characters that join two numbers or words: slashes, dots, commas,
// colons, hyphens.

bool is_separator_text(const std::string& text) {
  const std::u32string u = utf8_to_u32(text);
  return !u.empty() && std::all_of(u.begin(), u.end(), [](char32_t c) {
    const auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_COMMON_NUMBER_SEPARATOR || d == U_EUROPEAN_NUMBER_SEPARATOR;
  });
}

}  // namespace

std::vector<Span> spans_in_reading_order(std::vector<Span> spans) {
  if (spans.size() < 2) return spans;
  std::string joined;
  for (const auto& span : spans) joined += span.text;
  // A line drawn in visual order begins in the stream with its last word, so
  // its first strong character may be Latin (a formula ending an Arabic line);
  // more right-to-left than left-to-right letters then decide.
  if (!is_rtl_paragraph(joined) && !mostly_rtl(joined)) return spans;
  // Drawn right to left, no span lies wholly right of one drawn before it.
  bool in_order = true;
  double leftmost_end = spans.front().bbox[2];
  for (std::size_t i = 1; i < spans.size() && in_order; ++i) {
    in_order = spans[i].bbox[0] < leftmost_end;
    leftmost_end = std::min(leftmost_end, spans[i].bbox[2]);
  }
  if (in_order) return spans;

  struct Placed {
    Span span;
    std::size_t drawn;  // position in the stream
    bool ltr;           // reads left to right: see below
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::u32string u = utf8_to_u32(spans[i].text);
    // A blank span is where a gap was in the stream, which is not where it
    // is on the page; spaces come back below wherever words stand apart.
    if (all_space(u)) continue;
    // A left-to-right word or a number (a date drawn in pieces, 06 / 04 /
    // 2024): no right-to-left letter, some left-to-right letter or digit.
    const bool ltr = !has_rtl(spans[i].text) && std::any_of(u.begin(), u.end(), [](char32_t c) {
      const auto d = u_charDirection(static_cast<UChar32>(c));
      return d == U_LEFT_TO_RIGHT || d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER;
    });
    placed.push_back(Placed{std::move(spans[i]), i, ltr});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.span.bbox[0] + a.span.bbox[2] > b.span.bbox[0] + b.span.bbox[2];
  });
  // Separators between two such spans (the slashes of the date) read with them.
  for (std::size_t i = 1; i + 1 < placed.size(); ++i) {
    if (placed[i].ltr || !placed[i - 1].ltr) continue;
    std::size_t end = i;
    while (end < placed.size() && !placed[end].ltr && is_separator_text(placed[end].span.text)) ++end;
    if (end == i || end == placed.size() || !placed[end].ltr) continue;
    for (std::size_t k = i; k < end; ++k) placed[k].ltr = true;
    i = end;
  }
  // Left-to-right words among them read left to right.
  for (std::size_t i = 0; i < placed.size();) {
    std::size_t end = i;
    while (end < placed.size() && placed[end].ltr) ++end;
    std::reverse(placed.begin() + static_cast<std::ptrdiff_t>(i), placed.begin() + static_cast<std::ptrdiff_t>(end));
    i = end == i ? i + 1 : end;
  }
  // Spans that meet only now, not in the stream, get a space between them
  // unless one is there: they are separate words. Pieces of a number that
  // touch on the page (the digits and slashes of a date) stay together.
  const auto numeric = [](char32_t c) {
    const auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER || d == U_COMMON_NUMBER_SEPARATOR ||
           d == U_EUROPEAN_NUMBER_SEPARATOR;
  };
  std::vector<Span> out;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i > 0 && placed[i].drawn != placed[i - 1].drawn + 1) {
      const Span& prev_span = out.back();
      const std::u32string prev = utf8_to_u32(prev_span.text), next = utf8_to_u32(placed[i].span.text);
      const double size = std::max(prev_span.size, placed[i].span.size);
      const bool touching_number = numeric(prev.back()) && numeric(next.front()) &&
                                   box_gap(prev_span.bbox, placed[i].span.bbox) < SCRIPT_GAP * size;
      const bool apart = !touching_number;
      if (apart && !is_space(prev.back()) && !is_space(next.front())) {
        out.push_back(separator_after(out.back()));
      }
    }
    out.push_back(std::move(placed[i].span));
  }
  return out;
}

std::vector<Span> space_between_words(std::vector<Span> spans) {
  const auto rtl_letter = [](char32_t c) { return is_rtl_char(c) && is_letter_or_mark(c); };
  const auto ltr_letter = [](char32_t c) {
    return u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT && is_letter_or_mark(c);
  };
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const std::u32string a = utf8_to_u32(spans[i - 1].text), b = utf8_to_u32(spans[i].text);
    if (a.empty() || b.empty() || is_space(a.back()) || is_space(b.front())) continue;
    const bool scripts_meet =
        (rtl_letter(a.back()) && ltr_letter(b.front())) || (ltr_letter(a.back()) && rtl_letter(b.front()));
    const double gap = box_gap(spans[i - 1].bbox, spans[i].bbox);
    const double size = std::max(spans[i - 1].size, spans[i].size);
    if (gap < (scripts_meet ? SCRIPT_GAP : CELL_GAP) * size) continue;
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), separator_after(spans[i - 1]));
    ++i;
  }
  return spans;
}

LinePtr join(const std::vector<LinePtr>& group) {
  if (group.size() == 1) return group.front();
  auto joined = std::make_shared<Line>();
  joined->direction = group.front()->direction;
  joined->bbox = group.front()->bbox;
  for (std::size_t g = 0; g < group.size(); ++g) {
    const Line& line = *group[g];
    if (g > 0) {
      joined->bbox = unite(joined->bbox, line.bbox);
      const bool ends_in_space = !joined->spans.empty() && joined->spans.back().text.ends_with(' ');
      if (!joined->spans.empty() && !ends_in_space && !line.text().starts_with(' ')) {
        joined->spans.push_back(separator_after(joined->spans.back()));
      }
    }
    joined->spans.insert(joined->spans.end(), line.spans.begin(), line.spans.end());
  }
  return joined;
}

namespace {

// A line written up or down the page, seen in its own frame, where it runs
// left to right: reading order is worked out from left and right edges, and
// those of a vertical line's glyphs are all the same on the page. Only
// quarter turns: their boxes map back exactly, and a line written leftwards
// may be mirrored rather than turned, so it stays as it is.
bool is_vertical(const qd::pdf::Point& dir) { return std::abs(dir.x) < 1e-6 && std::abs(std::abs(dir.y) - 1) < 1e-6; }

struct Frame {
  double dx, dy;
  qd::pdf::Point into(double x, double y) const { return {x * dx + y * dy, -x * dy + y * dx}; }
  qd::pdf::Point back(double u, double v) const { return {u * dx - v * dy, u * dy + v * dx}; }
};

template <typename BoxT, typename Map>
BoxT map_box(const BoxT& b, Map map) {
  const qd::pdf::Point p = map(b[0], b[1]), q = map(b[2], b[3]);
  return BoxT{static_cast<typename BoxT::value_type>(std::min(p.x, q.x)),
              static_cast<typename BoxT::value_type>(std::min(p.y, q.y)),
              static_cast<typename BoxT::value_type>(std::max(p.x, q.x)),
              static_cast<typename BoxT::value_type>(std::max(p.y, q.y))};
}

qd::pdf::TextLine in_frame(const qd::pdf::TextLine& line, const Frame& f) {
  qd::pdf::TextLine out = line;
  const auto into = [&](double x, double y) { return f.into(x, y); };
  for (auto& span : out.spans) {
    span.bbox = map_box(span.bbox, into);
    span.origin = f.into(span.origin.x, span.origin.y);
    for (auto& c : span.chars) {
      c.bbox = map_box(c.bbox, into);
      c.origin = f.into(c.origin.x, c.origin.y);
    }
  }
  out.dir = {1, 0};
  return out;
}

// The spans of a line in reading order, with page boxes.
std::vector<Span> ordered_spans(const qd::pdf::TextLine& tline) {
  const bool vertical = is_vertical(tline.dir);
  const Frame frame{tline.dir.x, tline.dir.y};
  std::vector<Span> spans = line_spans(vertical ? in_frame(tline, frame) : tline);
  if (spans.size() >= 2) {
    std::string joined;
    for (const auto& span : spans) joined += span.text;
    const bool rightwards = vertical || tline.dir.x > 0;
    if (rightwards && !is_rtl_paragraph(joined) && !mostly_rtl(joined) && drawn_out_of_order(spans)) {
      spans = words_left_to_right(std::move(spans));
    }
    spans = detail::space_between_words(detail::spans_in_reading_order(lift_leading_number(std::move(spans))));
  }
  if (vertical) {
    const auto back = [&](double u, double v) { return frame.back(u, v); };
    for (auto& span : spans) span.bbox = map_box(span.bbox, back);
  }
  return spans;
}

// A horizontal line of the text model holds table cells a row apart when it
// crossed a change of direction (the text model keeps such a line whatever
// the gap): written as one paragraph, the cells would land in the wrong
// columns. It is cut where two words lie CELL_GAP apart; joining fragments
// then brings back together what is not a column gap.
std::vector<std::vector<Span>> split_at_cell_gaps(std::vector<Span> spans, const Direction& direction) {
  std::vector<std::vector<Span>> cells;
  const bool horizontal = std::abs(direction.dy) < 1e-6;
  if (!horizontal || spans.size() < 2) {
    cells.push_back(std::move(spans));
    return cells;
  }
  const auto blank = [](const Span& span) { return all_space(utf8_to_u32(span.text)); };
  cells.emplace_back();
  std::optional<Box> last_box;
  double last_size = 0;
  std::vector<Span> pending_blanks;
  for (auto& span : spans) {
    if (blank(span)) {
      pending_blanks.push_back(std::move(span));
      continue;
    }
    if (last_box && box_gap(*last_box, span.bbox) >= CELL_GAP * std::max(last_size, span.size)) {
      pending_blanks.clear();  // the space between two cells belongs to neither
      cells.emplace_back();
    }
    for (auto& b : pending_blanks) cells.back().push_back(std::move(b));
    pending_blanks.clear();
    last_box = span.bbox;
    last_size = span.size;
    cells.back().push_back(std::move(span));
  }
  for (auto& b : pending_blanks) cells.back().push_back(std::move(b));
  if (cells.size() > 1) {
    // A cell cut out of a line begins and ends with a word.
    for (auto& cell : cells) {
      while (cell.size() > 1 && blank(cell.back())) cell.pop_back();
      while (cell.size() > 1 && blank(cell.front())) cell.erase(cell.begin());
    }
  }
  return cells;
}

}  // namespace

namespace {

char32_t bracket_mirror(char32_t c) {
  switch (c) {
    case U'(': return U')';
    case U')': return U'(';
    case U'[': return U']';
    case U']': return U'[';
    case U'{': return U'}';
    case U'}': return U'{';
    default: return 0;
  }
}

bool brackets_balanced(std::u32string_view text) {
  std::u32string open;
  for (char32_t c : text) {
    if (c == U'(' || c == U'[' || c == U'{') {
      open.push_back(c);
    } else if (c == U')' || c == U']' || c == U'}') {
      if (open.empty() || bracket_mirror(open.back()) != c) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

}  // namespace

void unmirror_brackets(Line& line) {
  const std::string text = line.text();
  if (!is_rtl_paragraph(text) && !mostly_rtl(text)) return;
  std::u32string u = utf8_to_u32(text);
  if (brackets_balanced(u)) return;
  for (auto& c : u) {
    if (const char32_t m = bracket_mirror(c)) c = m;
  }
  if (!brackets_balanced(u)) return;
  for (auto& span : line.spans) {
    std::u32string t = utf8_to_u32(span.text);
    for (auto& c : t) {
      if (const char32_t m = bracket_mirror(c)) c = m;
    }
    span.text = u32_to_utf8(t);
  }
}

PageModel model_from_text(const qd::pdf::TextPage& text, int number, double width, double height) {
  PageModel pm;
  pm.number = number;
  pm.width = width;
  pm.height = height;
  int image_blocks = 0;
  std::vector<LinePtr> lines;
  for (const auto& block : text.blocks) {
    if (block.type != qd::pdf::BlockType::text) {
      ++image_blocks;
      continue;
    }
    for (const auto& tline : block.lines) {
      std::vector<Span> spans = ordered_spans(tline);
      if (spans.empty()) continue;
      const Direction direction{tline.dir.x, tline.dir.y};
      std::vector<std::vector<Span>> cells = split_at_cell_gaps(std::move(spans), direction);
      if (cells.size() == 1) {
        auto line = std::make_shared<Line>();
        line->spans = std::move(cells.front());
        line->bbox = to_box(tline.bbox);
        line->direction = direction;
        lines.push_back(std::move(line));
        continue;
      }
      const Box whole = to_box(tline.bbox);
      for (auto& cell : cells) {
        auto line = std::make_shared<Line>();
        line->bbox = cell.front().bbox;
        for (const auto& span : cell) line->bbox = unite(line->bbox, span.bbox);
        // The cells keep their line's height, so that they share its
        // baseline when fragments are joined: a subscript or a fraction in
        // one of them must not make it a line of its own.
        line->bbox[1] = whole[1];
        line->bbox[3] = whole[3];
        line->spans = std::move(cell);
        line->direction = direction;
        lines.push_back(std::move(line));
      }
    }
  }
  pm.lines = merge_baseline_fragments(drop_overprinted_lines(lines));
  for (const auto& line : pm.lines) unmirror_brackets(*line);
  for (const auto& line : pm.lines) pm.n_chars += static_cast<int>(utf8_to_u32(line->text()).size());
  pm.n_images = image_blocks;
  return pm;
}

}  // namespace detail

PageModel extract_page(qd::pdf::Page& page) {
  const auto result = page.get_text("rawdict");
  const auto& text = std::get<std::shared_ptr<const qd::pdf::TextPage>>(result);
  PageModel pm = detail::model_from_text(*text, page.number() + 1, page.rect().width(), page.rect().height());
  try {
    pm.n_vector = static_cast<int>(page.get_drawings().size());
  } catch (const std::exception&) {
    pm.n_vector = 0;  // counting is optional; the page still converts
  }
  pm.n_images = std::max(pm.n_images, static_cast<int>(page.get_images(true).size()));
  return pm;
}

}  // namespace qd::engine
