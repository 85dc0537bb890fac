// From the structured text's lines to the page model's lines: glyphs gathered
// with the characters they stand for, lines cut at table cells, fragments of
// one visual line joined, then each line read in logical order from where its
// glyphs lie, whatever order the producer drew them in.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/extraction.h"
#include "engine/rtl.h"
#include "text/text.h"

namespace qd::engine {
namespace {

using qd::pdf::TextChar;
using qd::text::u32_to_utf8;
using qd::text::utf8_to_u32;

constexpr double ZERO_WIDTH = 0.01;
constexpr double EDGE_MATCH = 0.05;
// Em. Glyphs of one direction this far apart end a line in the text model; in
// one of its lines they are neighbours only across a change of direction, and
// are separate cells of a table row.
constexpr double CELL_GAP = 0.8;
// Em. The text model puts a space into a gap this wide.
constexpr double WORD_GAP = 0.15;
// Em. Where the producer drew its spaces, a narrower gap between two Arabic
// letters without one is inside a word.
constexpr double UNDRAWN_WORD_GAP = 0.3;
// Em. Some Arabic faces' word space is narrower than WORD_GAP (0.134 em in
// d09's titles, whose words ran together), yet kerning leaves gaps as wide
// inside words in others (0.122 em in Amiri after a reh). A line whose gaps
// between Arabic letters never reach WORD_GAP but reach this one twice or
// more is taken to part its words by them.
constexpr double NARROW_ARABIC_WORD_GAP = 0.1;
constexpr std::size_t NARROW_ARABIC_WORD_GAPS = 2;
// Em. A line whose letters usually stand this far apart is letter-spaced: its
// words part by a word gap beyond that spacing. Lines of fewer letter gaps
// than LETTER_GAPS cannot tell.
constexpr double LETTER_SPACED = 0.06;
constexpr std::size_t LETTER_GAPS = 8;
// Where the producer draws its word spaces, a gap it left without one is no
// word space, so a short letter-spaced heading ("N O T E S") tells by fewer.
constexpr std::size_t LETTER_GAPS_SPACES_DRAWN = 3;
constexpr std::size_t DRAWN_SPACES_MAJORITY = 3;
// A line of both directions is read in the page's main direction unless the
// other has this many times its letters: "(Mobile Banking) تطبيق" is an
// Arabic line, a Latin sentence quoting one Arabic word is not.
constexpr int MIXED_LINE_LEAN = 3;
// A line pointing this far leftwards is upside down or mirrored (the OCR
// layers of right-to-left scans use a mirrored matrix): either way its stream
// order is its reading order, and the page cannot tell which it is.
constexpr double LEFTWARDS = -0.7;
constexpr double DEFAULT_SIZE = 10.0;
// A drop cap: at most this many letters, this many times the size of the line
// beside it, at most DROP_CAP_GAP em from its start and with that line's top
// no more than DROP_CAP_TOP em below its own.
constexpr std::size_t DROP_CAP_LETTERS = 2;
constexpr double DROP_CAP_SIZE = 2.5;
constexpr double DROP_CAP_GAP = 1.5;
constexpr double DROP_CAP_TOP = 1.5;
constexpr int FLAG_ITALIC = 2;
constexpr int FLAG_BOLD = 16;

using detail::DUPLICATE_IOU;
using qd::text::is_space;
using detail::unite;

bool all_space(std::u32string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

bool is_mark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

bool is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

Box to_box(const qd::pdf::Box& b) { return Box{b[0], b[1], b[2], b[3]}; }

double centre(const Box& b) { return (b[0] + b[2]) / 2; }

// The line's own frame, turned so that the line runs left to right along x:
// reading order is worked out from positions along the line, and a line
// written up the page has all its glyphs at one page x.
struct Frame {
  double dx = 1.0, dy = 0.0;
  qd::pdf::Point into(double x, double y) const { return {x * dx + y * dy, -x * dy + y * dx}; }
  qd::pdf::Point back(double u, double v) const { return {u * dx - v * dy, u * dy + v * dx}; }
};

Frame frame_of(const qd::pdf::Point& dir) {
  const double length = std::hypot(dir.x, dir.y);
  if (!(length > 1e-9)) return {};
  return {dir.x / length, dir.y / length};
}

template <typename Map>
Box map_box(const Box& b, Map map) {
  const qd::pdf::Point corners[4] = {map(b[0], b[1]), map(b[2], b[1]), map(b[0], b[3]), map(b[2], b[3])};
  Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : corners) out = unite(out, Box{p.x, p.y, p.x, p.y});
  return out;
}

// The page coordinate that a coordinate across a frame running along one of
// the page's axes stands for: a y for a frame across the page either way, an
// x for one up or down it. None for a frame at any other angle.
std::optional<double> across_page(const Frame& f, double v) {
  if (f.dy == 0.0 && std::abs(f.dx) == 1.0) return v * f.dx;
  if (f.dx == 0.0 && std::abs(f.dy) == 1.0) return -v * f.dy;
  return std::nullopt;
}

Box into_frame(const Frame& f, const Box& b) {
  return map_box(b, [&](double x, double y) { return f.into(x, y); });
}

Box back_to_page(const Frame& f, const Box& b) {
  return map_box(b, [&](double u, double v) { return f.back(u, v); });
}

struct Style {
  std::string font;
  double size = 0.0;
  std::uint32_t color = 0;
  bool bold = false;
  bool italic = false;
};

// One glyph with the characters it stands for, in their own order.
struct Glyph {
  std::u32string text;
  Box along{};  // in the line's frame
  // The same stood upright: a slanted glyph leans over its neighbours, so
  // the gaps between words are measured on this one.
  Box upright{};
  Box page{};
  std::size_t style = 0;
  bool blank = false;
  bool implied = false;     // a space the text model put into a gap
  bool zero_width = false;  // drawn with no width of its own: where it ends is unknown
  bool composed = false;    // carries an accent that was drawn as a glyph of its own
  std::optional<double> baseline;  // its origin across the line's frame
};

// A line of the structured text, or a cell cut from one.
struct Fragment {
  std::vector<Glyph> glyphs;  // in stream order
  Box along{};
  Box page{};
  Direction direction;
  Frame frame;
  double angle = 0.0;  // whole degrees
  double size = DEFAULT_SIZE;
  // Across the line in its frame: the glyphs' baseline. Fonts differ in how
  // far their boxes reach below it, so boxes alone would put a hyphen in a
  // fallback font on a line of its own.
  std::optional<double> baseline;
};

// Spacing accents a typesetter draws over a letter as glyphs of their own, and
// the combining marks they stand for. The caron is left out: over a letter it
// is a producer's mis-mapped apostrophe more often than an accent.
char32_t combining_accent(char32_t c) {
  switch (c) {
    case 0x0060: return 0x0300;
    case 0x00B4: return 0x0301;
    case 0x02C6: return 0x0302;
    case 0x005E: return 0x0302;
    case 0x02DC: return 0x0303;
    case 0x007E: return 0x0303;
    case 0x00AF: return 0x0304;
    case 0x02C9: return 0x0304;
    case 0x02D8: return 0x0306;
    case 0x02D9: return 0x0307;
    case 0x00A8: return 0x0308;
    case 0x02DA: return 0x030A;
    case 0x02DD: return 0x030B;
    case 0x00B8: return 0x0327;
    case 0x02DB: return 0x0328;
    default: return 0;
  }
}

// An accent glyph whose middle lies over a neighbouring letter goes onto it.
void compose_accents(std::vector<Glyph>& glyphs) {
  for (std::size_t i = 0; i < glyphs.size();) {
    const Glyph& accent = glyphs[i];
    const char32_t mark = accent.text.size() == 1 ? combining_accent(accent.text[0]) : 0;
    std::optional<std::size_t> base;
    if (mark != 0) {
      const double middle = centre(accent.along);
      for (const std::size_t k : {i + 1, i - 1}) {
        if (k >= glyphs.size()) continue;
        const Glyph& g = glyphs[k];
        if (g.text.empty() || !is_letter(g.text[0]) || g.zero_width) continue;
        if (middle > g.along[0] && middle < g.along[2]) {
          base = k;
          break;
        }
      }
    }
    if (!base) {
      ++i;
      continue;
    }
    glyphs[*base].text += mark;
    glyphs[*base].composed = true;
    glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::u32string chars_text(std::span<const TextChar> chars) {
  std::u32string text;
  text.reserve(chars.size());
  for (const auto& ch : chars) text += ch.c;
  return text;
}

// The records of a span after the clean-up its script needs.
std::vector<TextChar> cleaned_records(std::span<const TextChar> chars) {
  std::vector<TextChar> records;
  if (has_rtl(u32_to_utf8(chars_text(chars)))) {
    for (const TextChar* r : repair_zero_width(chars)) records.push_back(*r);
    return records;
  }
  records = clean_latin_glyphs(chars);
  const std::u32string before = chars_text(records);
  const std::u32string after = utf8_to_u32(fix_latin_mapping(u32_to_utf8(before)));
  if (after.size() == records.size()) {
    for (std::size_t i = 0; i < records.size(); ++i) records[i].c = after[i];
  }
  return records;
}

void add_span_glyphs(const qd::pdf::TextSpan& span, std::size_t style, const Frame& frame, std::vector<Glyph>& out) {
  if (span.chars.empty()) {
    std::u32string text = utf8_to_u32(span.text);
    if (text.find_first_of(U"\r\n") != std::u32string::npos) {
      for (auto& c : text) {
        if (c == U'\r' || c == U'\n') c = U' ';
      }
      while (!text.empty() && is_space(text.back())) text.pop_back();
    }
    if (text.empty()) return;
    Glyph g;
    g.page = to_box(span.bbox);
    g.along = into_frame(frame, g.page);
    g.upright = g.along;
    g.style = style;
    g.baseline = frame.into(span.origin.x, span.origin.y).y;
    g.blank = all_space(text);
    g.text = g.blank ? U" " : std::move(text);
    out.push_back(std::move(g));
    return;
  }
  const std::vector<TextChar> records = cleaned_records(span.chars);
  // A code point added to a glyph and a mark of no width ride on a glyph of
  // their own: the one they sit on, else the one before them, else the one
  // after (a line the text model reversed puts them ahead of their glyph, and
  // a mark after a space belongs to the next letter).
  const auto rides = [&](const TextChar& r) {
    return r.extra || (is_mark(r.c) && r.bbox[2] - r.bbox[0] <= ZERO_WIDTH);
  };
  const auto can_host = [&](std::size_t k) { return !rides(records[k]) && !is_space(records[k].c); };
  const auto under = [&](const TextChar& r, std::size_t k) {
    return r.bbox[0] >= records[k].bbox[0] - EDGE_MATCH && r.bbox[0] <= records[k].bbox[2] + EDGE_MATCH;
  };
  std::vector<std::size_t> host(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    host[i] = i;
    if (!rides(records[i])) continue;
    std::optional<std::size_t> before, after;
    for (std::size_t k = i; k-- > 0;) {
      if (rides(records[k])) continue;
      if (can_host(k)) before = k;
      break;
    }
    for (std::size_t k = i + 1; k < records.size(); ++k) {
      if (rides(records[k])) continue;
      if (can_host(k)) after = k;
      break;
    }
    const TextChar& r = records[i];
    // Geometry cannot tell where a mark belongs (it may touch the next
    // letter as closely as its own); the letter drawn before it can.
    if (before && !r.extra) {
      host[i] = *before;
    } else if (before && under(r, *before)) {
      host[i] = *before;
    } else if (after && under(r, *after)) {
      host[i] = *after;
    } else if (before) {
      host[i] = *before;
    } else if (after) {
      host[i] = *after;
    } else {
      host[i] = records.size();  // nothing to ride on
    }
  }
  std::vector<Glyph> glyphs;
  std::vector<std::size_t> glyph_of(records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (host[i] != i) continue;
    const TextChar& r = records[i];
    const char32_t c = (r.c == U'\r' || r.c == U'\n') ? U' ' : r.c;
    Glyph g;
    g.page = to_box(r.bbox);
    g.along = into_frame(frame, g.page);
    const Box upright = to_box(r.upright);
    g.upright = upright[2] > upright[0] || upright[3] > upright[1] ? into_frame(frame, upright) : g.along;
    g.style = style;
    g.baseline = frame.into(r.origin.x, r.origin.y).y;
    g.blank = is_space(c);
    g.implied = g.blank && r.implied;
    g.zero_width = !g.blank && r.bbox[2] - r.bbox[0] <= ZERO_WIDTH;
    // What rode ahead of the glyph was reversed with it: read backwards.
    g.text.assign(1, g.blank ? U' ' : c);
    for (std::size_t k = i; k-- > 0 && host[k] == i;) g.text += records[k].c;
    glyph_of[i] = glyphs.size();
    glyphs.push_back(std::move(g));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (host[i] == i || host[i] >= records.size() || host[i] > i) continue;
    glyphs[glyph_of[host[i]]].text += records[i].c;
  }
  compose_accents(glyphs);
  out.insert(out.end(), std::make_move_iterator(glyphs.begin()), std::make_move_iterator(glyphs.end()));
}

double angle_of(const qd::pdf::Point& dir) {
  return std::nearbyint(std::atan2(-dir.y, dir.x) * 180.0 / std::numbers::pi);
}

Fragment fragment_of(const qd::pdf::TextLine& tline, std::vector<Style>& styles) {
  Fragment f;
  const qd::pdf::Point dir = (tline.dir.x == 0 && tline.dir.y == 0) ? qd::pdf::Point{1, 0} : tline.dir;
  f.frame = frame_of(dir);
  f.direction = {dir.x, dir.y};
  f.angle = angle_of(dir);
  f.page = to_box(tline.bbox);
  f.along = into_frame(f.frame, f.page);
  struct Kept {
    std::u32string text;
    Box box;
  };
  std::vector<Kept> kept;
  double size = 0.0;
  for (const auto& span : tline.spans) {
    // The same span printed twice at nearly the same place is written once.
    const std::u32string text = span.chars.empty() ? utf8_to_u32(span.text) : chars_text(span.chars);
    const Box box = to_box(span.bbox);
    if (!all_space(text)) {
      const bool twice = std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
        return k.text == text && detail::iou(k.box, box) > DUPLICATE_IOU;
      });
      if (twice) continue;
      kept.push_back({text, box});
    }
    const std::size_t before = f.glyphs.size();
    if (!f.baseline) {
      for (const auto& c : span.chars) {
        if (is_space(c.c)) continue;
        f.baseline = f.frame.into(c.origin.x, c.origin.y).y;
        break;
      }
      if (!f.baseline && span.chars.empty() && !all_space(text)) f.baseline = f.frame.into(span.origin.x, span.origin.y).y;
    }
    styles.push_back(Style{span.font, std::nearbyint(span.size * 10.0) / 10.0, span.color,
                           (span.flags & FLAG_BOLD) != 0, (span.flags & FLAG_ITALIC) != 0});
    add_span_glyphs(span, styles.size() - 1, f.frame, f.glyphs);
    if (f.glyphs.size() > before) size = std::max(size, styles.back().size);
  }
  if (size > 0) f.size = size;
  return f;
}

// Where a cell's text of its largest size stands across the line: how far
// it reaches and the baseline of its first glyph. Nothing when every glyph is
// blank.
struct MainText {
  double low = INFINITY, high = -INFINITY;
  std::optional<double> baseline;
};

std::optional<MainText> main_text(const std::vector<Glyph>& glyphs, const std::vector<Style>& styles) {
  double largest = 0.0;
  for (const Glyph& g : glyphs) {
    if (!g.blank) largest = std::max(largest, styles[g.style].size);
  }
  MainText main;
  for (const Glyph& g : glyphs) {
    if (g.blank || styles[g.style].size < largest) continue;
    main.low = std::min(main.low, g.along[1]);
    main.high = std::max(main.high, g.along[3]);
    if (!main.baseline) main.baseline = g.baseline;
  }
  if (!(main.low < main.high)) return std::nullopt;
  return main;
}

// A line of the structured text holds table cells a row apart when it crossed
// a change of direction (the text model keeps such a line whatever the gap):
// written as one paragraph, the cells would land in the wrong columns. It is
// cut where two glyphs lie CELL_GAP apart; joining fragments then brings back
// together what is not a column gap. A cell is as high as its own glyphs of
// its largest size, and on their baseline: the line spans every cell of the
// row, whose fonts and heights differ from cell to cell, and a subscript or an
// index in a cell must not take it off its baseline.
std::vector<Fragment> cut_at_cell_gaps(Fragment f, const std::vector<Style>& styles) {
  std::vector<std::size_t> order(f.glyphs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return f.glyphs[a].along[0] < f.glyphs[b].along[0]; });
  std::vector<int> cell(f.glyphs.size(), -1);
  int cells = 0;
  double right = -INFINITY, right_size = 0;
  std::vector<std::size_t> waiting;  // blanks between the last glyph and the next
  for (const std::size_t i : order) {
    const Glyph& g = f.glyphs[i];
    if (g.blank) {
      waiting.push_back(i);
      continue;
    }
    const double size = std::max(right_size, styles[g.style].size);
    // A space between two cells goes with the first: where fragments join
    // again it is the space the producer drew, and at a line's end it is dropped.
    const bool cut = cells == 0 || g.along[0] - right >= CELL_GAP * size;
    if (cut) ++cells;
    for (const std::size_t w : waiting) cell[w] = cut ? std::max(cells - 2, 0) : cells - 1;
    waiting.clear();
    cell[i] = cells - 1;
    if (g.along[2] >= right) right_size = styles[g.style].size;
    right = std::max(right, g.along[2]);
  }
  for (const std::size_t w : waiting) cell[w] = std::max(cells - 1, 0);
  if (cells < 2) return {std::move(f)};
  std::vector<Fragment> out(static_cast<std::size_t>(cells));
  for (auto& piece : out) {
    piece.direction = f.direction;
    piece.frame = f.frame;
    piece.angle = f.angle;
    piece.size = f.size;
    piece.baseline = f.baseline;
    piece.along = Box{INFINITY, f.along[1], -INFINITY, f.along[3]};
  }
  for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
    if (cell[i] < 0) continue;
    Fragment& piece = out[static_cast<std::size_t>(cell[i])];
    piece.along[0] = std::min(piece.along[0], f.glyphs[i].along[0]);
    piece.along[2] = std::max(piece.along[2], f.glyphs[i].along[2]);
    piece.glyphs.push_back(std::move(f.glyphs[i]));
  }
  for (auto& piece : out) {
    if (const std::optional<MainText> main = main_text(piece.glyphs, styles)) {
      piece.along[1] = main->low;
      piece.along[3] = main->high;
      // The line's baseline is its first cell's; another cell's may lie a
      // point or two away.
      if (piece.baseline && main->baseline) piece.baseline = main->baseline;
    }
    piece.page = back_to_page(piece.frame, piece.along);
  }
  return out;
}

std::u32string stream_text(const Fragment& f) {
  std::u32string text;
  for (const auto& g : f.glyphs) text += g.text;
  const auto first = text.find_first_not_of(U" ");
  if (first == std::u32string::npos) return {};
  return text.substr(first, text.find_last_not_of(U" ") - first + 1);
}

// Faked bold and overprinting draw a whole line twice at nearly one place.
std::vector<Fragment> drop_repeats(std::vector<Fragment> fragments) {
  std::vector<std::pair<std::u32string, Box>> placed;
  placed.reserve(fragments.size());
  for (const auto& f : fragments) placed.emplace_back(stream_text(f), f.page);
  const std::vector<bool> repeated = detail::repeated_lines(placed);
  std::vector<Fragment> kept;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (!repeated[i]) kept.push_back(std::move(fragments[i]));
  }
  return kept;
}

LetterCount count_letters(const std::vector<Glyph>& glyphs) {
  std::u32string text;
  for (const auto& g : glyphs) text += g.text;
  return qd::engine::count_letters(std::u32string_view(text));
}

// The paragraph direction of a line. A line of one script is read in it; a
// mixed line leans towards the page's main direction, since a right-to-left
// paragraph may quote several Latin words and a Latin one an Arabic word.
bool base_direction(const LetterCount& n, bool page_rtl) {
  if (n.rtl == 0 && n.ltr == 0) return page_rtl;
  if (n.rtl == 0) return false;
  if (n.ltr == 0) return true;
  return page_rtl ? MIXED_LINE_LEAN * n.rtl >= n.ltr : n.rtl >= MIXED_LINE_LEAN * n.ltr;
}

// A joined line with its glyphs in visual order, spaces where words part.
struct VisualLine {
  std::vector<Glyph> glyphs;  // left to right along the line, blanks only between words
  Box page{};
  Direction direction;
  LetterCount letters;
  bool in_stream_order = false;  // its glyphs as drawn, already in reading order
  std::optional<double> baseline;  // see Line::baseline
  // The same across the line's own frame, where spans' rises are measured from.
  std::optional<double> main_across;
};

bool rtl_letter(char32_t c) { return is_rtl_char(c) && is_letter(c); }
bool ends_in_rtl_letter(const Glyph& g) {
  const auto letter = std::find_if(g.text.rbegin(), g.text.rend(), [](char32_t c) { return !is_mark(c); });
  return letter != g.text.rend() && rtl_letter(*letter);
}
bool starts_with_rtl_letter(const Glyph& g) { return !g.text.empty() && rtl_letter(g.text.front()); }

// A glyph drawn with no width (a producer's replacement text for a shaped
// cluster) stands where the space the text model put beside it lies: that
// gap is its own width, not a word space.
void widen_zero_width(std::vector<Glyph>& glyphs) {
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (!glyphs[i].zero_width) continue;
    for (const std::size_t k : {i + 1, i - 1}) {
      if (k >= glyphs.size() || !glyphs[k].blank) continue;
      const Box& space = glyphs[k].along;
      const double x = glyphs[i].along[0];
      if (std::abs(space[0] - x) < EDGE_MATCH || std::abs(space[2] - x) < EDGE_MATCH) {
        glyphs[i].along[0] = glyphs[i].upright[0] = space[0];
        glyphs[i].along[2] = glyphs[i].upright[2] = space[2];
        glyphs[i].zero_width = false;
        glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < i) --i;
        break;
      }
    }
  }
}

// How far apart, in ems, the letters of a left-to-right line usually stand:
// a heading set with wide letter spacing has a gap of that spacing between
// nearly every two glyphs, so even the narrowest quarter of its gaps is that
// wide, where a row of numbers set apart has as many tight gaps inside its
// numbers as wide ones between them. Zero for a line set tight, one too
// short to tell, and a right-to-left one, whose justified gaps lie between
// letters that do not join.
template <class Placed>
double letter_spacing(const std::vector<Placed>& all, const std::vector<Style>& styles, std::size_t fewest_gaps) {
  std::vector<double> gaps;
  double right = -INFINITY;
  const Placed* before = nullptr;
  for (const Placed& p : all) {
    if (p.glyph.blank) continue;
    if (std::any_of(p.glyph.text.begin(), p.glyph.text.end(), is_rtl_char)) return 0;
    if (before) {
      const double em = std::max(styles[before->glyph.style].size, styles[p.glyph.style].size);
      if (em > 0) gaps.push_back((p.glyph.upright[0] - right) / em);
    }
    right = std::max(right, p.glyph.upright[2]);
    before = &p;
  }
  if (gaps.size() < fewest_gaps) return 0;
  const auto quarter = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 4);
  std::nth_element(gaps.begin(), quarter, gaps.end());
  return *quarter >= LETTER_SPACED ? *quarter : 0;
}

// Whether a line ends at its left: its first glyph from the left is a full
// stop, comma, colon or mark that closes a sentence. A line of only Latin
// words in a right-to-left paragraph ("…look cloudy for an hour).") shows so
// that it is read right to left.
bool ends_at_left(const VisualLine& line) {
  if (line.in_stream_order || line.letters.ltr == 0) return false;
  const auto first = std::ranges::find_if(line.glyphs, [](const Glyph& g) { return !g.blank && !g.text.empty(); });
  if (first == line.glyphs.end()) return false;
  return std::u32string_view(U".,;:!?\u060C\u061B\u061F").find(first->text.front()) != std::u32string_view::npos;
}

// Whether the line's words part by gaps narrower than WORD_GAP: see
// NARROW_ARABIC_WORD_GAP.
template <class Placed>
bool narrow_arabic_word_gaps(const std::vector<Placed>& all, const std::vector<Style>& styles) {
  std::size_t narrow = 0;
  double right = -INFINITY;
  const Placed* before = nullptr;
  for (const Placed& p : all) {
    if (p.glyph.blank) continue;
    if (before && ends_in_rtl_letter(before->glyph) && starts_with_rtl_letter(p.glyph)) {
      const double em = std::max(styles[before->glyph.style].size, styles[p.glyph.style].size);
      const double gap = em > 0 ? (p.glyph.upright[0] - right) / em : 0.0;
      if (gap >= WORD_GAP) return false;
      if (gap >= NARROW_ARABIC_WORD_GAP) ++narrow;
    }
    right = std::max(right, p.glyph.upright[2]);
    before = &p;
  }
  return narrow >= NARROW_ARABIC_WORD_GAPS;
}

// The baseline the line's text of its largest size stands on: the middle one
// of its glyphs'. The first glyph drawn may be a raised mark, an index or
// the numerator of a fraction, and the lines of a block are stacked by
// their baselines.
template <class Placed>
std::optional<double> main_baseline(const std::vector<Placed>& all, const std::vector<Style>& styles) {
  double largest = 0.0;
  for (const Placed& p : all) {
    if (!p.glyph.blank && p.glyph.baseline) largest = std::max(largest, styles[p.glyph.style].size);
  }
  std::vector<double> baselines;
  for (const Placed& p : all) {
    if (!p.glyph.blank && p.glyph.baseline && styles[p.glyph.style].size >= largest) {
      baselines.push_back(*p.glyph.baseline);
    }
  }
  if (baselines.empty()) return std::nullopt;
  const auto middle = baselines.begin() + static_cast<std::ptrdiff_t>(baselines.size() / 2);
  std::nth_element(baselines.begin(), middle, baselines.end());
  return *middle;
}

// draws_spaces: the page's producer draws its word spaces, so a gap it left
// without one is no word space unless it is wide.
VisualLine visual_line(std::vector<Fragment*> group, const std::vector<Style>& styles, bool draws_spaces) {
  VisualLine line;
  line.direction = group.front()->direction;
  line.page = group.front()->page;
  line.in_stream_order = group.front()->frame.dx < LEFTWARDS;
  struct Placed {
    Glyph glyph;
    std::size_t fragment, index;  // where it was drawn: which fragment, its place in it
  };
  std::vector<Placed> all;
  for (std::size_t f = 0; f < group.size(); ++f) {
    line.page = unite(line.page, group[f]->page);
    widen_zero_width(group[f]->glyphs);
    for (std::size_t i = 0; i < group[f]->glyphs.size(); ++i) all.push_back({std::move(group[f]->glyphs[i]), f, i});
  }
  std::u32string text;
  for (const auto& p : all) text += p.glyph.text;
  line.letters = qd::engine::count_letters(std::u32string_view(text));
  const std::optional<double> main = main_baseline(all, styles);
  line.main_across = main;
  if (const auto across = main ? main : group.front()->baseline) {
    line.baseline = across_page(group.front()->frame, *across);
  }
  if (!line.in_stream_order) {
    std::stable_sort(all.begin(), all.end(),
                     [](const Placed& a, const Placed& b) { return centre(a.glyph.along) < centre(b.glyph.along); });
  }

  // A drawn space stands between two words when it was drawn between them, or
  // when it lies in the gap between them: some producers' glyph boxes are
  // wider than their advances, so a gap need not show, and a space drawn on
  // top of letters is out of place. Without one, a gap as wide as a word
  // space is one.
  const double spacing = letter_spacing(all, styles, draws_spaces ? LETTER_GAPS_SPACES_DRAWN : LETTER_GAPS);
  const bool narrow_word_gaps = !draws_spaces && narrow_arabic_word_gaps(all, styles);
  std::optional<std::size_t> previous;  // index into all of the last word glyph
  double right = -INFINITY;
  std::vector<std::size_t> blanks;  // drawn spaces since then
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Placed& p = all[k];
    if (p.glyph.blank) {
      if (!p.glyph.implied) blanks.push_back(k);
      continue;
    }
    if (previous) {
      const Placed& before = all[*previous];
      const double em = std::max(styles[before.glyph.style].size, styles[p.glyph.style].size);
      const double gap = p.glyph.upright[0] - right;
      const auto drawn_space = std::find_if(blanks.begin(), blanks.end(), [&](std::size_t b) {
        const Placed& blank = all[b];
        const bool between_in_stream = blank.fragment == before.fragment && blank.fragment == p.fragment &&
                                       std::max(before.index, p.index) == blank.index + 1 &&
                                       std::min(before.index, p.index) + 1 == blank.index;
        const double middle = centre(blank.glyph.along);
        return between_in_stream || (middle >= right - EDGE_MATCH && middle <= p.glyph.upright[0] + EDGE_MATCH);
      });
      const bool drawn = drawn_space != blanks.end();
      // Justification widens the gaps after Arabic letters that do not join
      // the next; where the producer draws its spaces, such a gap without one
      // stays inside the word.
      const bool between_rtl_letters = ends_in_rtl_letter(before.glyph) && starts_with_rtl_letter(p.glyph);
      const bool inside_rtl_word = draws_spaces && between_rtl_letters;
      // On a line whose Arabic words part narrowly, so does an Arabic word
      // from a Latin one: no word holds both.
      const bool beside_rtl_letter = ends_in_rtl_letter(before.glyph) || starts_with_rtl_letter(p.glyph);
      const double word_gap = inside_rtl_word                           ? UNDRAWN_WORD_GAP
                              : narrow_word_gaps && beside_rtl_letter ? NARROW_ARABIC_WORD_GAP
                                                                      : WORD_GAP;
      // Drawn in reading order, pieces drawn apart are words apart.
      const bool next_piece = line.in_stream_order && before.fragment != p.fragment;
      if (drawn || next_piece || gap >= (word_gap + spacing) * em) {
        Glyph blank;
        blank.text.push_back(U' ');
        // In the style it was drawn in: between words of two fonts, the
        // producer's space may be the narrower font's, and a space set
        // wider than its gap pushes the rest of the line along.
        blank.style = drawn ? all[*drawn_space].glyph.style : before.glyph.style;
        blank.page = before.glyph.page;
        blank.blank = true;
        blank.along = Box{right, before.glyph.along[1], p.glyph.upright[0], before.glyph.along[3]};
        blank.upright = blank.along;
        line.glyphs.push_back(std::move(blank));
      }
    }
    blanks.clear();
    right = std::max(right, p.glyph.upright[2]);
    line.glyphs.push_back(p.glyph);
    previous = k;
  }
  return line;
}

std::string nfc(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFC data unavailable: ") + u_errorName(status));
  const icu::UnicodeString folded = normalizer->normalize(icu::UnicodeString::fromUTF8(utf8), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFC failed: ") + u_errorName(status));
  std::string out;
  folded.toUTF8String(out);
  return out;
}

// The line in reading order, as runs of one style.
LinePtr logical_line(const VisualLine& visual, const std::vector<Style>& styles, bool base_rtl,
                     const LogicalLine& order) {
  auto line = std::make_shared<Line>();
  line->bbox = visual.page;
  line->direction = visual.direction;
  line->base_rtl = base_rtl;
  line->baseline = visual.baseline;
  std::vector<bool> composed;
  std::vector<std::vector<double>> baselines;  // each span's glyphs', across the frame
  bool boxless = false;  // the last span holds only a space so far
  for (std::size_t k = 0; k < order.order.size(); ++k) {
    const Glyph& g = visual.glyphs[order.order[k]];
    const std::u32string& text = order.texts[k];
    if (g.blank && line->spans.empty()) continue;
    // A space drawn in the next word's font goes with it: set in the word
    // before's, it would take that font's width (a typewriter font's space
    // is twice a text font's) and push the rest of the line along.
    const bool other_style = line->spans.empty() || line->spans.back().font != styles[g.style].font ||
                             line->spans.back().size != styles[g.style].size ||
                             line->spans.back().color != styles[g.style].color ||
                             line->spans.back().bold != styles[g.style].bold ||
                             line->spans.back().italic != styles[g.style].italic;
    const bool next_in_its_style = [&] {
      if (k + 1 >= order.order.size()) return false;
      const Glyph& next = visual.glyphs[order.order[k + 1]];
      return !next.blank && next.style == g.style;
    }();
    if (g.blank && !(other_style && next_in_its_style)) {
      line->spans.back().text += u32_to_utf8(text);
      // A blank is the whole gap between two words, whether the producer drew
      // a space into it or only moved its pen.
      if (text == U" ") line->spans.back().space_widths.push_back(std::max(0.0, g.along[2] - g.along[0]));
      continue;
    }
    if (other_style) {
      const Style& s = styles[g.style];
      Span span;
      span.bbox = g.page;
      span.font = s.font;
      span.size = s.size;
      span.color = s.color;
      span.bold = s.bold;
      span.italic = s.italic;
      line->spans.push_back(std::move(span));
      composed.push_back(false);
      baselines.emplace_back();
    }
    Span& span = line->spans.back();
    span.text += u32_to_utf8(text);
    if (g.blank) {
      // The blank's box is the word's before it: the span's box starts with
      // its first glyph.
      if (text == U" ") span.space_widths.push_back(std::max(0.0, g.along[2] - g.along[0]));
      boxless = true;
      continue;
    }
    span.bbox = boxless ? g.page : unite(span.bbox, g.page);
    boxless = false;
    if (g.composed) composed.back() = true;
    if (g.baseline) baselines.back().push_back(*g.baseline);
  }
  for (std::size_t i = 0; i < line->spans.size(); ++i) {
    Span& span = line->spans[i];
    while (!span.text.empty() && span.text.back() == ' ' && i + 1 == line->spans.size()) {
      span.text.pop_back();
      if (!span.space_widths.empty()) span.space_widths.pop_back();
    }
    span.text = normalise_arabic(composed[i] ? nfc(span.text) : span.text);
    // A superscript or an index stands off the line's baseline, and must be
    // set off it again: on the baseline a raised "3" reads as "m3".
    if (visual.main_across && !baselines[i].empty()) {
      std::vector<double>& own = baselines[i];
      const auto middle = own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2);
      std::nth_element(own.begin(), middle, own.end());
      const double rise = *visual.main_across - *middle;
      if (std::abs(rise) >= MIN_RISE) span.rise = rise;
    }
    // Widths belong to spaces one for one, or to none.
    if (static_cast<std::size_t>(std::count(span.text.begin(), span.text.end(), ' ')) != span.space_widths.size()) {
      span.space_widths.clear();
    }
  }
  return line;
}

// A drop cap: a letter or two set several lines tall beside the start of a
// paragraph, its first letters. It belongs at the head of the paragraph's
// first line, the one beside its top.
bool is_drop_cap(const Line& cap, const Line& line) {
  const std::u32string text = utf8_to_u32(cap.text());
  if (text.empty() || text.size() > DROP_CAP_LETTERS || !std::all_of(text.begin(), text.end(), is_letter)) {
    return false;
  }
  const double size = line.size();
  if (cap.size() < DROP_CAP_SIZE * size || std::abs(cap.angle() - line.angle()) > 0.5 || std::abs(line.angle()) > 0.5) {
    return false;
  }
  const double gap = line.rtl() ? cap.bbox[0] - line.bbox[2] : line.bbox[0] - cap.bbox[2];
  const double top = line.bbox[1] - cap.bbox[1];
  return gap >= -EDGE_MATCH && gap <= DROP_CAP_GAP * size && top >= -size && top <= DROP_CAP_TOP * size &&
         line.bbox[1] < cap.bbox[3];
}

void attach_drop_caps(std::vector<LinePtr>& lines) {
  for (std::size_t c = 0; c < lines.size();) {
    std::optional<std::size_t> beside;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l == c || !is_drop_cap(*lines[c], *lines[l])) continue;
      if (!beside || lines[l]->bbox[1] < lines[*beside]->bbox[1]) beside = l;
    }
    if (!beside) {
      ++c;
      continue;
    }
    Line& line = *lines[*beside];
    line.spans.insert(line.spans.begin(), lines[c]->spans.begin(), lines[c]->spans.end());
    line.bbox[0] = std::min(line.bbox[0], lines[c]->bbox[0]);
    line.bbox[2] = std::max(line.bbox[2], lines[c]->bbox[2]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c));
  }
}

std::vector<std::u32string> unit_texts(const VisualLine& line) {
  std::vector<std::u32string> units;
  units.reserve(line.glyphs.size());
  for (const auto& g : line.glyphs) units.push_back(g.text);
  return units;
}

// A line drawn in reading order, its brackets mirrored when they pair only
// so: a mirrored OCR layer names them by the shapes it saw.
LogicalLine as_drawn(const VisualLine& line) {
  LogicalLine order;
  std::u32string text, mirrored;
  for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
    order.order.push_back(i);
    order.texts.push_back(line.glyphs[i].text);
    text += line.glyphs[i].text;
  }
  for (const char32_t c : text) mirrored += static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c)));
  if (!brackets_pair(text) && brackets_pair(mirrored)) {
    for (auto& t : order.texts) {
      for (auto& c : t) c = static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c)));
    }
    order.naming = BracketNaming::by_shape;
  }
  return order;
}

}  // namespace

namespace detail {

PageModel model_from_text(const qd::pdf::TextPage& text, int number, double width, double height) {
  PageModel pm;
  pm.number = number;
  pm.width = width;
  pm.height = height;
  std::vector<Style> styles;
  std::vector<Fragment> fragments;
  int image_blocks = 0;
  for (const auto& block : text.blocks) {
    if (block.type != qd::pdf::BlockType::text) {
      ++image_blocks;
      continue;
    }
    for (const auto& tline : block.lines) {
      // A line of the text model that holds only a space is kept: it is the
      // space a producer drew between two runs of one visual line.
      Fragment f = fragment_of(tline, styles);
      if (f.glyphs.empty()) continue;
      for (auto& piece : cut_at_cell_gaps(std::move(f), styles)) fragments.push_back(std::move(piece));
    }
  }
  fragments = drop_repeats(std::move(fragments));

  std::vector<FragmentPlace> places;
  places.reserve(fragments.size());
  LetterCount page_letters;
  for (const auto& f : fragments) {
    const LetterCount n = count_letters(f.glyphs);
    page_letters.rtl += n.rtl;
    page_letters.ltr += n.ltr;
    Box box = f.along;
    if (f.baseline) box[3] = *f.baseline;
    const bool leftwards = f.frame.dx < LEFTWARDS;
    if (leftwards) {
      // Upside down or mirrored, which the page cannot tell apart: its lines
      // are taken from the top of the page down, as a mirrored OCR layer reads.
      box[1] = f.page[1];
      box[3] = f.page[3];
    }
    std::u32string text;
    for (const Glyph& g : f.glyphs) text += g.text;
    places.push_back(FragmentPlace{box, f.angle, f.size, n.rtl, n.ltr, leftwards, is_list_mark(text)});
  }
  const bool page_rtl = page_letters.rtl > page_letters.ltr;
  // Some producers draw every word space, others move the pen; either may
  // do the other now and then.
  // A letter-spaced heading's gaps, which the text model fills with spaces
  // between nearly every two letters, are no word spaces either way.
  std::size_t drawn = 0, implied = 0;
  for (const auto& f : fragments) {
    std::size_t own_drawn = 0, own_implied = 0, letters = 0;
    for (const auto& g : f.glyphs) {
      if (g.blank) {
        ++(g.implied ? own_implied : own_drawn);
      } else {
        ++letters;
      }
    }
    drawn += own_drawn;
    if (2 * own_implied < letters) implied += own_implied;
  }
  const bool draws_spaces = drawn > DRAWN_SPACES_MAJORITY * implied;

  struct Pending {
    VisualLine visual;
    bool base_rtl;
    LogicalLine order;
  };
  std::vector<Pending> pending;
  int by_shape = 0, by_character = 0;
  for (const auto& group : fragment_groups(places)) {
    std::vector<Fragment*> members;
    for (const std::size_t i : group) members.push_back(&fragments[i]);
    VisualLine visual = visual_line(std::move(members), styles, draws_spaces);
    if (visual.glyphs.empty()) continue;
    const bool base_rtl =
        base_direction(visual.letters, page_rtl) || (page_rtl && visual.letters.rtl == 0 && ends_at_left(visual));
    LogicalLine order = visual.in_stream_order ? as_drawn(visual) : visual_to_logical(unit_texts(visual), base_rtl);
    by_shape += order.naming == BracketNaming::by_shape ? 1 : 0;
    by_character += order.naming == BracketNaming::by_character ? 1 : 0;
    pending.push_back(Pending{std::move(visual), base_rtl, std::move(order)});
  }
  // A producer names its brackets one way throughout: lines whose own
  // brackets do not tell are read the way the page's other lines show.
  const BracketNaming page_naming = by_shape > by_character ? BracketNaming::by_shape : BracketNaming::by_character;
  for (auto& p : pending) {
    if (!p.visual.in_stream_order && p.order.naming == BracketNaming::unknown &&
        page_naming == BracketNaming::by_shape) {
      p.order = visual_to_logical(unit_texts(p.visual), p.base_rtl, page_naming);
    }
    LinePtr line = logical_line(p.visual, styles, p.base_rtl, p.order);
    if (line->spans.empty()) continue;
    pm.lines.push_back(std::move(line));
  }
  attach_drop_caps(pm.lines);
  for (const auto& line : pm.lines) pm.n_chars += static_cast<int>(utf8_to_u32(line->text()).size());
  pm.n_images = image_blocks;
  return pm;
}

}  // namespace detail
}  // namespace qd::engine
