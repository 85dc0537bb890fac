// Page text extraction: from the page's structured text to its page model.
#include "engine/extraction.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <cmath>
#include <deque>

#include "engine/log.h"
#include "engine/rtl.h"
#include "pdfbackend/document.h"
#include "text/text.h"

namespace qd::engine {

namespace {

using qd::pdf::TextChar;
using qd::text::u32_to_utf8;
using qd::text::utf8_to_u32;

constexpr double SAME_ORIGIN = 0.05;
constexpr double OVERPRINT_DISTANCE = 0.35;
constexpr std::size_t OVERPRINT_MEMORY = 64;
using detail::DUPLICATE_IOU;
constexpr std::size_t DUPLICATE_LINE_MEMORY = 200;
constexpr double BASELINE_TOL_MIN = 1.5;
constexpr double BASELINE_TOL_PER_SIZE = 0.35;
constexpr double FRAGMENT_GAP_MIN = 3.0;
constexpr double FRAGMENT_GAP_PER_SIZE = 2.6;
constexpr double SIZE_APART = 2.5;
// A gap of GUTTER_MIN em or more between fragments on one baseline separates
// two columns when none of the GUTTER_LINES nearest lines above it, or below
// it, within GUTTER_REACH em and over the fragments' width, crosses its middle.
constexpr double GUTTER_MIN = 1.0;
constexpr double GUTTER_REACH = 5.0;
constexpr int GUTTER_LINES = 2;
// A page's corrupt-layer bar: one junction per this many right-to-left letters
// when that is above the fixed threshold.
constexpr std::size_t RTL_LETTERS_PER_JUNCTION = 500;

using qd::text::is_space;
using detail::unite;

bool is_letter_or_mark(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// A word character that is neither a decimal digit nor an underscore.
bool is_word_letter(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool near(const qd::pdf::Point& a, const qd::pdf::Point& b, double limit) {
  return std::abs(a.x - b.x) < limit && std::abs(a.y - b.y) < limit;
}

Span separator_after(const Span& before) {
  Span separator = before;
  separator.text.assign(1, ' ');
  return separator;
}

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
  std::vector<std::pair<std::u32string, Box>> placed;
  placed.reserve(lines.size());
  for (const auto& line : lines) placed.emplace_back(qd::text::trim_space(utf8_to_u32(line->text())), line->bbox);
  const std::vector<bool> repeated = detail::repeated_lines(placed);
  std::vector<LinePtr> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!repeated[i]) kept.push_back(lines[i]);
  }
  return kept;
}

namespace detail {

namespace {

// The free stretch between two neighbouring fragments on a baseline.
struct Gap {
  double left, right;
};
// One baseline: the fragments on it in reading order, and the gaps between neighbours.
struct Anchor {
  double base;
  double angle;
  std::vector<std::size_t> bucket;
  std::vector<Gap> gaps;
};

// The fragments put on shared baselines (bottoms within a tolerance of their
// size, same angle), each baseline's fragments in reading order.
std::vector<Anchor> baseline_anchors(std::span<const FragmentPlace> places) {
  std::vector<std::size_t> by_bottom(places.size());
  for (std::size_t i = 0; i < by_bottom.size(); ++i) by_bottom[i] = i;
  std::stable_sort(by_bottom.begin(), by_bottom.end(),
                   [&](std::size_t a, std::size_t b) { return places[a].box[3] < places[b].box[3]; });

  std::vector<Anchor> anchors;
  for (const std::size_t i : by_bottom) {
    const FragmentPlace& place = places[i];
    const double tol = std::max(BASELINE_TOL_MIN, BASELINE_TOL_PER_SIZE * place.size);
    auto it = std::find_if(anchors.begin(), anchors.end(), [&](const Anchor& a) {
      return a.angle == place.angle && std::abs(a.base - place.box[3]) <= tol;
    });
    if (it == anchors.end()) {
      anchors.push_back(Anchor{place.box[3], place.angle, {i}, {}});
    } else {
      it->bucket.push_back(i);
    }
  }

  // Each bucket in reading order, and the gaps between its neighbours.
  for (std::size_t b = 0; b < anchors.size(); ++b) {
    auto& bucket = anchors[b].bucket;
    if (bucket.size() == 1) continue;
    std::stable_sort(bucket.begin(), bucket.end(),
                     [&](std::size_t x, std::size_t y) { return places[x].box[0] < places[y].box[0]; });
    int rtl_letters = 0, ltr_letters = 0;
    bool in_reading_order = true;
    for (const std::size_t i : bucket) {
      rtl_letters += places[i].rtl_letters;
      ltr_letters += places[i].ltr_letters;
      in_reading_order = in_reading_order && places[i].in_reading_order;
    }
    const bool rtl = rtl_letters > ltr_letters && !in_reading_order;
    if (rtl) std::reverse(bucket.begin(), bucket.end());
    for (std::size_t i = 1; i < bucket.size(); ++i) {
      const Box& prev = places[bucket[i - 1]].box;
      const Box& next = places[bucket[i]].box;
      anchors[b].gaps.push_back(rtl ? Gap{next[2], prev[0]} : Gap{prev[2], next[0]});
    }
  }
  return anchors;
}

// Two columns with a narrow gutter put their lines on common baselines with
// a gap the fragment rule would bridge, joining half a sentence of each
// column into one line. Such a gap is a gutter when the nearest lines above
// it, or those below it, over the fragments' width leave a stretch of it
// free, at least GUTTER_MIN em wide, with their text on both sides of it, as
// two columns do; the wide word spaces of a justified line or the gap after a
// heading's number have words above and below them. The stretch need not be
// the gap's middle: beside a ragged column's short line, the longer lines
// around it reach well into the gap.
bool is_gutter(const std::vector<Anchor>& anchors, std::span<const FragmentPlace> places, std::size_t b, const Gap& g,
               double size, double span_left, double span_right) {
  const double least = GUTTER_MIN * size;
  if (anchors[b].angle != 0 || g.right - g.left < least) return false;
  // The nearest baselines above and below with text over the fragments'
  // width, each with the extents of its text there.
  struct Neighbour {
    double distance;
    std::vector<std::pair<double, double>> text;
  };
  std::vector<Neighbour> above, below;
  for (std::size_t o = 0; o < anchors.size(); ++o) {
    const double distance = anchors[o].base - anchors[b].base;
    if (o == b || anchors[o].angle != 0 || std::abs(distance) > GUTTER_REACH * size) continue;
    Neighbour n{std::abs(distance), {}};
    for (const std::size_t i : anchors[o].bucket) {
      const Box& l = places[i].box;
      if (l[2] > span_left && l[0] < span_right) n.text.emplace_back(l[0], l[2]);
    }
    if (!n.text.empty()) (distance < 0 ? above : below).push_back(std::move(n));
  }
  // The columns may begin under a heading or end above a footer that runs
  // across them: one side suffices. Between its nearest baselines' text, the
  // widest stretch of the gap that none of it covers must be wide enough and
  // have text on both sides: an indented block beside a heading's number has
  // text on one side only.
  const auto side_is_free = [&](std::vector<Neighbour>& side) {
    std::sort(side.begin(), side.end(), [](const Neighbour& a, const Neighbour& c) { return a.distance < c.distance; });
    if (side.size() < static_cast<std::size_t>(GUTTER_LINES)) return false;
    std::vector<std::pair<double, double>> text;
    for (std::size_t k = 0; k < static_cast<std::size_t>(GUTTER_LINES); ++k) {
      text.insert(text.end(), side[k].text.begin(), side[k].text.end());
    }
    std::sort(text.begin(), text.end());
    double best_from = 0, best_to = 0;
    const auto consider = [&](double lo, double hi) {
      if (hi - lo > best_to - best_from) best_from = lo, best_to = hi;
    };
    double from = g.left;
    for (const auto& [x0, x1] : text) {
      consider(from, std::min(x0, g.right));
      from = std::max(from, x1);
    }
    consider(from, g.right);
    if (best_to - best_from < least) return false;
    const bool left_of = std::ranges::any_of(text, [&](const auto& t) { return t.second <= best_from + 0.5; });
    const bool right_of = std::ranges::any_of(text, [&](const auto& t) { return t.first >= best_to - 0.5; });
    return left_of && right_of;
  };
  return side_is_free(above) || side_is_free(below);
}

}  // namespace

std::vector<std::vector<std::size_t>> fragment_groups(std::span<const FragmentPlace> places) {
  if (places.empty()) return {};
  const std::vector<Anchor> anchors = baseline_anchors(places);
  std::vector<std::vector<std::size_t>> result;
  for (std::size_t b = 0; b < anchors.size(); ++b) {
    const auto& bucket = anchors[b].bucket;
    std::vector<std::size_t> group{bucket.front()};
    for (std::size_t i = 1; i < bucket.size(); ++i) {
      const FragmentPlace& prev = places[bucket[i - 1]];
      const FragmentPlace& next = places[bucket[i]];
      const Gap& g = anchors[b].gaps[i - 1];
      const double span_left = std::min(prev.box[0], next.box[0]), span_right = std::max(prev.box[2], next.box[2]);
      // A drop cap sits on a baseline of the paragraph beside it but is not
      // part of that line; superscripts and small capitals are far closer in size.
      const bool sizes_alike = std::max(prev.size, next.size) <= SIZE_APART * std::min(prev.size, next.size);
      // A list's bullets and numbers stand in a column of their own beside
      // their items' text, like a narrow column, but read with it.
      if (sizes_alike && g.right - g.left <= std::max(FRAGMENT_GAP_MIN, FRAGMENT_GAP_PER_SIZE * prev.size) &&
          (prev.list_mark || !is_gutter(anchors, places, b, g, prev.size, span_left, span_right))) {
        group.push_back(bucket[i]);
      } else {
        result.push_back(std::move(group));
        group = {bucket[i]};
      }
    }
    result.push_back(std::move(group));
  }
  return result;
}

FragmentPlace place_of(const Line& line) {
  const std::u32string text = utf8_to_u32(line.text());
  const LetterCount n = count_letters(text);
  FragmentPlace place{line.bbox, std::nearbyint(line.angle()), line.size(), n.rtl, n.ltr};
  place.list_mark = is_list_mark(text);
  return place;
}

bool is_list_mark(std::u32string_view text) {
  const auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == 0xA0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() == 1) {
    static constexpr std::u32string_view BULLETS =
        U"\u2022\u25E6\u25AA\u25AB\u25A0\u25A1\u25CF\u25CB\u2023\u2043\u2013\u2014-*\u00B7\u27A2\u25BA\u2713\u2714"
        U"\uF0B7\uF0A7\uF0D8\uF076\uF0FC";
    return BULLETS.find(text.front()) != std::u32string_view::npos;
  }
  // "3.", "12)", "b)", "(iv)", "٣." - not a word with its full stop, "Fig."
  if (text.front() == U'(') text.remove_prefix(1);
  if (text.size() < 2 || text.size() > 4 || (text.back() != U'.' && text.back() != U')')) return false;
  text.remove_suffix(1);
  const auto all = [&](auto is) { return std::all_of(text.begin(), text.end(), is); };
  const bool number = all([](char32_t c) { return u_isdigit(static_cast<UChar32>(c)) != 0; });
  const bool roman = all([](char32_t c) { return std::u32string_view(U"ivxlIVXL").find(c) != std::u32string_view::npos; });
  return number || roman || (text.size() == 1 && u_isalpha(static_cast<UChar32>(text.front())) != 0);
}

}  // namespace detail

std::vector<LinePtr> merge_baseline_fragments(const std::vector<LinePtr>& lines) {
  std::vector<detail::FragmentPlace> places;
  places.reserve(lines.size());
  for (const auto& line : lines) places.push_back(detail::place_of(*line));
  std::vector<LinePtr> result;
  for (const auto& group : detail::fragment_groups(places)) {
    std::vector<LinePtr> members;
    for (const std::size_t i : group) members.push_back(lines[i]);
    result.push_back(detail::join(members));
  }
  return result;
}

// A broken mapping sends glyphs to Latin letters, and where a font has no
// mapping at all the code itself becomes the character: Cyrillic, Devanagari
// or Thai letters stuck to Arabic ones. Genuine text puts a space between a
// right-to-left word and a word of any other script. The tatweel is the
// exception: Arabic mathematics stretches it between Latin symbols (Uـn), and
// no broken map yields it.
int text_looks_corrupted(std::string_view text) {
  const std::u32string u = utf8_to_u32(text);
  constexpr char32_t TATWEEL = 0x0640;
  const auto foreign_letter = [](char32_t c) {
    return is_ascii_letter(c) || (!is_rtl_char(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0);
  };
  const auto rtl = [](char32_t c) { return c != TATWEEL && is_rtl_char(c); };
  int junctions = 0;
  for (std::size_t i = 1; i < u.size(); ++i) {
    const char32_t a = u[i - 1], b = u[i];
    if ((rtl(a) && foreign_letter(b)) || (foreign_letter(a) && rtl(b))) ++junctions;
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

Box unite(const Box& a, const Box& b) {
  return Box{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

std::vector<bool> repeated_lines(const std::vector<std::pair<std::u32string, Box>>& lines) {
  std::vector<bool> repeated(lines.size(), false);
  std::deque<std::size_t> recent;  // kept lines, the newest last
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Named members, not a structured binding: clang before 16 cannot capture one.
    const std::u32string& text = lines[i].first;
    const Box& box = lines[i].second;
    repeated[i] = std::any_of(recent.begin(), recent.end(), [&](std::size_t k) {
      return lines[k].first == text && iou(lines[k].second, box) > DUPLICATE_IOU;
    });
    if (repeated[i]) continue;
    recent.push_back(i);
    if (recent.size() > DUPLICATE_LINE_MEMORY) recent.pop_front();
  }
  return repeated;
}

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

LinePtr join(const std::vector<LinePtr>& group) {
  if (group.size() == 1) return group.front();
  auto joined = std::make_shared<Line>();
  joined->direction = group.front()->direction;
  joined->bbox = group.front()->bbox;
  // The line stands on its largest text's baseline, and the pieces beside
  // it (a superscript drawn as a line of its own) rise from there.
  const auto main = std::ranges::max_element(group, {}, [](const LinePtr& l) { return l->baseline ? l->size() : -1.0; });
  joined->baseline = (*main)->baseline;
  const Direction d = joined->direction;
  const bool across = std::abs(d.dx) > 0.99, down = std::abs(d.dy) > 0.99;
  for (std::size_t g = 0; g < group.size(); ++g) {
    const Line& line = *group[g];
    const double offset = !joined->baseline || !line.baseline ? 0.0
                          : across                            ? (*joined->baseline - *line.baseline) * d.dx
                          : down                              ? (*line.baseline - *joined->baseline) * d.dy
                                                              : 0.0;
    if (g > 0) {
      joined->bbox = unite(joined->bbox, line.bbox);
      const bool ends_in_space = !joined->spans.empty() && joined->spans.back().text.ends_with(' ');
      if (!joined->spans.empty() && !ends_in_space && !line.text().starts_with(' ')) {
        Span separator = separator_after(joined->spans.back());
        // As wide as the gap it stands for (a tab after a list's bullet), not
        // as a space of the font: the rest of the line stays where it was.
        const Box& before = group[g - 1]->bbox;
        const double gap = std::max(line.bbox[0] - before[2], before[0] - line.bbox[2]);
        separator.space_widths.clear();
        if (across && gap > 0) separator.space_widths.push_back(gap);
        joined->spans.push_back(std::move(separator));
      }
    }
    for (Span span : line.spans) {
      span.rise += offset;
      if (std::abs(span.rise) < MIN_RISE) span.rise = 0.0;
      joined->spans.push_back(std::move(span));
    }
  }
  return joined;
}

}  // namespace detail

PageModel extract_page(qd::pdf::Page& page, const LogSink& log) {
  const auto text = page.text_page(qd::pdf::TextDetail::characters);
  PageModel pm = detail::model_from_text(*text, page.number() + 1, page.rect().width(), page.rect().height());
  try {
    pm.n_vector = static_cast<int>(page.get_drawings().size());
  } catch (const std::exception& e) {
    pm.n_vector = 0;  // the page still converts, judged as if it drew nothing
    log.warning(page_warning(pm.number, std::string("drawings could not be counted (") + e.what() +
                                            ") - the page is judged without them"));
  }
  pm.n_images = std::max(pm.n_images, static_cast<int>(page.get_images().size()));
  return pm;
}

}  // namespace qd::engine
