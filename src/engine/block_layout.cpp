#include "engine/block_layout.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/office_fonts.h"
#include "fonts/faces.h"
#include "fonts/lru_memo.h"
#include "fonts/fontid.h"
#include "fonts/open_face.h"
#include "pdfbackend/document.h"
#include "pdfbackend/font.h"
#include "pdfbackend/unicode_text.h"

namespace qd::engine {
namespace {

// White space as the rest of the engine strips it: the Unicode property plus
// the four information separators, which producers leave at line ends too.
bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F); }

std::size_t code_points(std::string_view utf8) { return qd::pdf::detail::utf8_to_u32(utf8).size(); }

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
  double size;
  bool rtl;
};

bool continues(const Placed& last, const Placed& line, const std::vector<double>& rules) {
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

  const double drift = line.rtl ? line.x1 - last.x1 : line.x0 - last.x0;
  if (std::abs(drift) > EDGE_DRIFT * size) return false;

  // rules are sorted: the first one at or after the top of the window decides.
  const auto rule = std::lower_bound(rules.begin(), rules.end(), last.y1 - RULE_MARGIN);
  return rule == rules.end() || *rule > line.y0 + RULE_MARGIN;
}

// The file Word's family name is measured in: its own key, else the key
// without weight words, so that "Foo Medium" can be measured in Foo's file.
std::optional<std::string> family_file(std::string_view face) {
  const auto& paths = detail::FONT_PATHS();
  const std::string key = detail::norm(face);
  if (const auto it = paths.find(key); it != paths.end()) return it->second;
  if (const auto it = paths.find(qd::fonts::detail::strip_style_words(key)); it != paths.end()) return it->second;
  return std::nullopt;
}

double estimate(std::string_view text, double size, bool bold) {
  return static_cast<double>(code_points(text)) * size * (bold ? ESTIMATE_BOLD : ESTIMATE);
}

std::optional<double> measured_advance(std::string_view text, std::string_view face, double size, bool bold) {
  std::unique_ptr<qd::pdf::Font> bold_font;
  if (bold) {
    std::string bold_name(face);
    bold_name += " Bold";
    const auto& paths = detail::FONT_PATHS();
    const auto it = paths.find(detail::norm(bold_name));
    // When the plain name already gives that file, the memoised font measures
    // it; the synthetic factor then errs wide, which never breaks a line.
    if (it != paths.end() && family_file(face) != it->second) {
      try {
        bold_font = std::make_unique<qd::pdf::Font>(it->second);
      } catch (const std::exception&) {
        // A damaged bold file: the regular one with the synthetic factor serves.
      }
    }
  }
  const double factor = bold && !bold_font ? SYNTHETIC_BOLD : 1.0;
  std::shared_ptr<const qd::pdf::Font> regular;
  const qd::pdf::Font* font = bold_font.get();
  if (!font) {
    regular = detail::measure_font(face);
    font = regular.get();
  }
  if (!font) return std::nullopt;
  const double width = font->text_length(text, size) * factor;
  if (!std::isfinite(width)) return std::nullopt;
  return width;
}

// The text's trailing white space cut off.
std::u32string without_trailing_space(std::u32string text) {
  while (!text.empty() && is_space(text.back())) text.pop_back();
  return text;
}

}  // namespace

std::vector<double> horizontal_rules(qd::pdf::Page& page, double min_width) {
  std::vector<qd::pdf::Drawing> drawings;
  try {
    drawings = page.get_drawings();
  } catch (const std::exception&) {
    return {};  // a page whose paths cannot be read simply has no barriers
  }
  std::vector<double> rules;
  // Rules part blocks on the page as shown, where the text boxes stand.
  for (const auto& drawing : drawings) {
    const qd::pdf::Rect r = page.displayed(drawing.rect);
    if (r.width() >= min_width && r.height() <= RULE_MAX_HEIGHT) rules.push_back((r.y0 + r.y1) / 2);
  }
  std::sort(rules.begin(), rules.end());
  return rules;
}

std::vector<Block> group_text_blocks(const std::vector<LinePtr>& lines, const std::optional<std::vector<double>>& rules) {
  std::vector<Placed> upright;
  std::vector<LinePtr> rotated;
  for (const auto& line : lines) {
    if (std::abs(line->angle()) < UPRIGHT_LIMIT) {
      const Box& b = line->bbox;
      upright.push_back({line, b[0], b[1], b[2], b[3], line->size(), line->rtl()});
    } else {
      rotated.push_back(line);
    }
  }
  std::stable_sort(upright.begin(), upright.end(), [](const Placed& a, const Placed& b) {
    return std::pair(tenths(a.y0), a.x0) < std::pair(tenths(b.y0), b.x0);
  });

  std::vector<double> barriers = rules.value_or(std::vector<double>{});
  std::sort(barriers.begin(), barriers.end());

  std::vector<Block> blocks;
  std::vector<const Placed*> last;  // the bottom line of each block, in block order
  for (const Placed& line : upright) {
    std::size_t joined = 0;
    while (joined < blocks.size() && !continues(*last[joined], line, barriers)) ++joined;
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

double line_tracking(const Line& line, std::optional<int> page_no) {
  if (std::abs(line.angle()) >= UPRIGHT_LIMIT) return 0;
  // The width of right-to-left text depends on shaping, which is not measured here.
  if (line.rtl()) return 0;
  std::vector<const Span*> spans;
  for (const auto& span : line.spans) {
    if (!span.text.empty()) spans.push_back(&span);
  }
  if (spans.empty()) return 0;

  try {
    if (qd::fonts::table().faces.empty()) return 0;
    double natural = 0;
    double largest = 0;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const Span& span = *spans[i];
      const qd::fonts::Face* face = face_for(span, page_no);
      if (!face || !face->path()) return 0;
      std::u32string text = qd::pdf::detail::utf8_to_u32(span.text);
      // Trailing space at the line's end is not drawn and takes no width in the box.
      if (i + 1 == spans.size()) text = without_trailing_space(std::move(text));
      const auto measuring =
          qd::fonts::open_face(*face->path(), qd::fonts::detail::face_index(*face->path(), face->ps), MEASURING_SIZE);
      if (!measuring) return 0;
      const std::optional<double> pixels = measuring->advance(qd::pdf::detail::u32_to_utf8(text));
      if (!pixels) return 0;
      natural += *pixels * span.size / MEASURING_SIZE;
      chars += text.size();
      largest = std::max(largest, span.size);
    }
    return detail::tracking_from_widths(line.bbox[2] - line.bbox[0], natural, chars, largest);
  } catch (const std::exception&) {
    return 0;  // a face that cannot be found or measured gets no tracking
  }
}

namespace detail {

std::shared_ptr<const qd::pdf::Font> measure_font(std::string_view face) {
  static qd::fonts::LruMemo<std::string, std::shared_ptr<const qd::pdf::Font>> fonts(MEMO_ENTRIES);
  const std::string key(face);
  if (auto known = fonts.find(key)) return *known;
  std::shared_ptr<const qd::pdf::Font> font;
  try {
    if (const std::optional<std::string> file = family_file(face)) {
      font = std::make_shared<const qd::pdf::Font>(*file);
    } else if (const std::optional<qd::fonts::FaceFile> match = qd::fonts::metric_match(face)) {
      font = std::make_shared<const qd::pdf::Font>(match->path, match->index);
    }
  } catch (const std::exception&) {
    // No usable file: kept as absent, so the family is estimated from now on.
  }
  return fonts.put(key, std::move(font));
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
