#include "engine/ownership.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "engine/background.h"
#include "engine/log.h"
#include "text/text.h"

namespace qd::engine {

namespace pdf = qd::pdf;

namespace {

pdf::RgbView view_of(const pdf::Pixmap& pm) { return pdf::RgbView{pm.width, pm.height, pm.stride, pm.samples}; }

// Text runs that paint nothing: render mode 3, or fully transparent.
std::vector<pdf::Rect> invisible_boxes(pdf::Page& page, const LogSink& log) {
  std::vector<pdf::Rect> boxes;
  try {
    for (const pdf::TraceRecord& run : page.get_texttrace()) {
      if (run.type == 3 || run.opacity <= INVISIBLE_OPACITY) boxes.emplace_back(run.bbox);
    }
  } catch (const std::exception& e) {
    log.warning(page_warning(page.number() + 1, std::string("invisible text could not be told (") + e.what() +
                                                    ") - all text taken as visible"));
  }
  return boxes;
}

bool touches(const pdf::Rect& a, const pdf::Rect& b) { return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0; }

bool holds(const pdf::Rect& r, const pdf::Point& p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

void set_colour(Line& line, std::uint32_t color) {
  for (Span& span : line.spans) span.color = color;
}

// Per line, the records of the hidden layer it was read from. A record goes
// to the line whose box holds its centre; lines one em tall may overlap their
// neighbours, so the one centred nearest on it wins.
std::vector<detail::LineGlyphs> hidden_glyphs(pdf::Page& page, const std::vector<LinePtr>& lines) {
  std::vector<detail::LineGlyphs> out(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out[i].size = lines[i]->size();
    out[i].vertical = std::abs(lines[i]->direction.dy) > std::abs(lines[i]->direction.dx);
  }
  std::shared_ptr<const pdf::TextPage> text;
  try {
    text = page.text_page(pdf::TextDetail::characters);
  } catch (const std::exception&) {
    // The same text was read to make these lines; a page whose text cannot be
    // read has none, so there is nothing to place.
    return out;
  }
  if (!text) return out;
  for (const pdf::TextBlock& block : text->blocks) {
    for (const pdf::TextLine& tl : block.lines) {
      for (const pdf::TextSpan& span : tl.spans) {
        for (const pdf::TextChar& ch : span.chars) {
          // The further code points of one glyph add nothing to its ink.
          if (ch.extra) continue;
          const pdf::Rect box(ch.bbox);
          const pdf::Point centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
          std::size_t best = lines.size();
          double nearest = 0;
          for (std::size_t i = 0; i < lines.size(); ++i) {
            const pdf::Rect lb(lines[i]->bbox);
            if (!holds(lb, centre)) continue;
            const double dist = std::abs((lb.y0 + lb.y1) / 2 - centre.y);
            if (best == lines.size() || dist < nearest) {
              best = i;
              nearest = dist;
            }
          }
          if (best != lines.size()) out[best].glyphs.push_back({box, ch.implied ? U' ' : ch.c});
        }
      }
    }
  }
  return out;
}

// Whether a drawing is no taller, across the line's baseline, than one of
// its glyphs can be.
bool fits_across(const Line& line, const pdf::Rect& r) {
  const double turn = std::fmod(std::abs(line.angle()), 180.0);
  const bool vertical = std::abs(turn - 90.0) < 45.0;
  const double box = vertical ? line.bbox[2] - line.bbox[0] : line.bbox[3] - line.bbox[1];
  const double drawing = vertical ? r.x1 - r.x0 : r.y1 - r.y0;
  return drawing <= OUTLINE_MAX_HEIGHT * box;
}

std::vector<pdf::Drawing> page_drawings(pdf::Page& pristine, const LogSink& log) {
  try {
    return pristine.get_drawings();
  } catch (const std::exception& e) {
    log.warning(page_warning(pristine.number() + 1, std::string("drawings could not be read (") + e.what() +
                                                        ") - text drawn as outlines is not found"));
    return {};
  }
}

// Which candidates own which filled drawings: per drawing its owners, per
// candidate its drawings.
struct OutlineClaims {
  std::vector<std::vector<std::size_t>> owners;
  std::vector<std::vector<std::size_t>> owned;
};

// A drawing belongs to the lines whose box it touches, when it is no taller
// than their glyphs and most of its outline's points lie near them; the points
// may reach farther than the box, into the line's tails and marks.
OutlineClaims claim_outlines(pdf::Page& pristine, const std::vector<pdf::Drawing>& drawings,
                             const std::vector<LinePtr>& candidates, const LogSink& log) {
  const std::size_t n = candidates.size();
  std::vector<pdf::Rect> padded;
  std::vector<pdf::Rect> grown;
  padded.reserve(n);
  grown.reserve(n);
  for (const LinePtr& line : candidates) {
    const pdf::Rect b(line->bbox);
    const double reach = std::max(CANDIDATE_PAD, CANDIDATE_REACH * line->size());
    padded.emplace_back(b.x0 - CANDIDATE_PAD, b.y0 - CANDIDATE_PAD, b.x1 + CANDIDATE_PAD, b.y1 + CANDIDATE_PAD);
    grown.emplace_back(b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach);
  }
  OutlineClaims claims{std::vector<std::vector<std::size_t>>(drawings.size()),
                       std::vector<std::vector<std::size_t>>(n)};
  std::vector<std::size_t> hits;
  for (std::size_t d = 0; d < drawings.size(); ++d) {
    const pdf::Drawing& drawing = drawings[d];
    // A stroke is never a glyph outline of this kind: only fills are claimed.
    if (drawing.type == "s") continue;
    hits.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (touches(padded[i], drawing.rect) && fits_across(*candidates[i], drawing.rect)) hits.push_back(i);
    }
    if (hits.empty()) continue;
    std::vector<pdf::Point> points;
    try {
      points = detail::drawing_points(drawing);
    } catch (const std::exception&) {
      log.warning(
          page_warning(pristine.number() + 1, "a drawing's outline could not be read - it stays in the background"));
      continue;
    }
    if (points.empty()) continue;
    const auto inside = std::count_if(points.begin(), points.end(), [&](const pdf::Point& p) {
      return std::any_of(hits.begin(), hits.end(), [&](std::size_t i) { return holds(grown[i], p); });
    });
    if (static_cast<double>(inside) / static_cast<double>(points.size()) < OUTLINE_SHARE) continue;
    claims.owners[d] = hits;
    for (std::size_t i : hits) claims.owned[i].push_back(d);
  }
  return claims;
}

// Per candidate, whether its outlines may become its text: it stands upright,
// its hidden text reads like a line's, and its glyphs are what its outlines show.
std::vector<bool> outlines_taken_over(pdf::Page& pristine, const std::vector<pdf::Drawing>& drawings,
                                      const std::vector<LinePtr>& candidates, const OutlineClaims& claims) {
  const std::size_t n = candidates.size();
  std::vector<LinePtr> upright;
  std::vector<std::size_t> upright_index;
  for (std::size_t i = 0; i < n; ++i) {
    const double turn = std::fmod(std::abs(candidates[i]->angle()), 90.0);
    if (!claims.owned[i].empty() && std::min(turn, 90.0 - turn) < UPRIGHT_DEGREES) {
      upright.push_back(candidates[i]);
      upright_index.push_back(i);
    }
  }
  std::vector<bool> accepted(n, false);
  const std::vector<bool> trusted = detail::reads_like_art(upright);
  if (std::find(trusted.begin(), trusted.end(), true) == trusted.end()) return accepted;
  std::vector<pdf::Rect> boxes;
  boxes.reserve(drawings.size());
  for (const pdf::Drawing& d : drawings) boxes.push_back(d.rect);
  const std::vector<bool> matched =
      detail::glyphs_match_outlines(hidden_glyphs(pristine, candidates), boxes, claims.owners, claims.owned);
  for (std::size_t k = 0; k < upright.size(); ++k) {
    accepted[upright_index[k]] = trusted[k] && matched[upright_index[k]];
  }
  return accepted;
}

// The line takes the colour of the largest outline it owns.
void colour_from_outlines(pdf::Page& pristine, const std::vector<pdf::Drawing>& drawings,
                          const std::vector<std::size_t>& owned, Line& line, const LogSink& log) {
  std::size_t largest = owned.front();
  for (std::size_t d : owned) {
    if (drawings[d].rect.get_area() > drawings[largest].rect.get_area()) largest = d;
  }
  try {
    if (const auto fill = drawings[largest].fill(pristine)) {
      set_colour(line, detail::rgb_int((*fill)[0] * 255.0, (*fill)[1] * 255.0, (*fill)[2] * 255.0));
    }
  } catch (const std::exception&) {
    // The colour stays as reported; the outlines still become this text.
    log.warning(page_warning(pristine.number() + 1,
                             "the colour of text drawn as outlines could not be read - its reported colour used"));
  }
}

// Candidates without change whose glyphs may be drawn as filled outlines.
// Decides which become outlined text, which keep their outlines as artwork,
// and which own no outline at all (returned, in candidate order).
std::vector<LinePtr> search_outlines(pdf::Page& pristine, const std::vector<LinePtr>& candidates, Ownership& out,
                                     const LogSink& log) {
  const std::vector<pdf::Drawing> drawings = page_drawings(pristine, log);
  const OutlineClaims claims = claim_outlines(pristine, drawings, candidates, log);
  std::vector<bool> accepted = outlines_taken_over(pristine, drawings, candidates, claims);
  const std::vector<bool> removable = detail::settle_shared_outlines(claims.owners, claims.owned, accepted);

  std::vector<LinePtr> ownerless;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (claims.owned[i].empty()) {
      ownerless.push_back(candidates[i]);
    } else if (!accepted[i]) {
      ++out.kept_art;
    } else {
      out.outlined.push_back(candidates[i]);
      colour_from_outlines(pristine, drawings, claims.owned[i], *candidates[i], log);
    }
  }
  for (std::size_t d = 0; d < drawings.size(); ++d) {
    if (removable[d]) out.art.push_back(drawings[d]);
  }
  return ownerless;
}

// Hidden text on an image is a scan's search layer; anything else was painted over.
void place_undecided(pdf::Page& pristine, const std::vector<LinePtr>& undecided, Ownership& out,
                     const LogSink& log) {
  if (undecided.empty()) return;
  std::vector<pdf::Rect> images;
  try {
    for (const pdf::ImageInfo& info : pristine.get_image_info()) images.emplace_back(info.bbox);
  } catch (const std::exception& e) {
    log.warning(page_warning(pristine.number() + 1, std::string("images could not be listed (") + e.what() +
                                                        ") - hidden text is not matched to a scan"));
  }
  for (const LinePtr& line : undecided) {
    const pdf::Rect box(line->bbox);
    const double area = std::max(1e-6, box.get_area());
    const bool on_image = std::any_of(images.begin(), images.end(), [&](const pdf::Rect& image) {
      return (box & image).get_area() > SCAN_OVERLAP * area;
    });
    (on_image ? out.scan : out.hidden).push_back(line);
  }
}

}  // namespace

Ownership analyse_ownership(pdf::Page& pristine, pdf::Page& work, const std::vector<LinePtr>& lines,
                            const LogSink& log, double resolution) {
  Ownership out;
  if (lines.empty()) return out;

  const pdf::Rect& page_rect = pristine.rect();
  const int dpi = detail::own_resolution(resolution, page_rect.width(), page_rect.height());
  const pdf::Pixmap a = detail::render_np(pristine, dpi);
  const pdf::Pixmap b = detail::render_np(work, dpi);
  if (a.width != b.width || a.height != b.height || a.n != b.n || a.n != 3) {
    for (const LinePtr& line : lines) {
      if (line) out.visible.push_back(line);
    }
    return out;
  }
  const pdf::RgbView va = view_of(a);
  const pdf::RgbView vb = view_of(b);
  const std::vector<std::uint8_t> change = detail::change_map(va, vb);
  const double scale = dpi / 72.0;
  const std::vector<pdf::Rect> invisible = invisible_boxes(pristine, log);

  std::vector<LinePtr> undecided;
  std::vector<LinePtr> candidates;
  for (const LinePtr& line : lines) {
    if (!line) continue;
    const pdf::Rect box(line->bbox);
    // Line boxes are in the unrotated page; the renders show the displayed one.
    const detail::PixelWindow w = detail::pixel_window(pristine.displayed(box), scale, a.width, a.height);
    if (w.empty()) {
      undecided.push_back(line);
    } else if (detail::window_changed(change, a.width, w)) {
      out.visible.push_back(line);
      if (const auto measure = detail::measure_ink(va, vb, change, w)) {
        for (Span& span : line->spans) {
          if (detail::takes_measured_colour(span.color, detail::is_type3(span), *measure)) {
            span.color = measure->ink;
            ++out.recoloured;
          }
        }
      }
    } else if (std::any_of(line->spans.begin(), line->spans.end(), detail::is_type3) ||
               std::any_of(invisible.begin(), invisible.end(),
                           [&](const pdf::Rect& r) { return box.intersects(r); })) {
      // Only lines that may stand for outlines are searched, so that a dense
      // plan's labels placed on its artwork do not claim that artwork.
      candidates.push_back(line);
    } else {
      undecided.push_back(line);
    }
  }

  if (!candidates.empty()) {
    const std::vector<LinePtr> ownerless = search_outlines(pristine, candidates, out, log);
    undecided.insert(undecided.end(), ownerless.begin(), ownerless.end());
  }
  place_undecided(pristine, undecided, out, log);
  return out;
}

int remove_owned_art(pdf::Page& work, const std::vector<pdf::Drawing>& drawings, const LogSink& log) {
  std::vector<pdf::Rect> rects;
  rects.reserve(drawings.size());
  for (const pdf::Drawing& d : drawings) {
    rects.emplace_back(d.rect.x0 - ART_PAD, d.rect.y0 - ART_PAD, d.rect.x1 + ART_PAD, d.rect.y1 + ART_PAD);
  }
  try {
    work.remove_paths(rects, true);
  } catch (const std::exception& e) {
    log.warning(page_warning(work.number() + 1, std::string("drawings under text could not be removed (") +
                                                    e.what() + ") - they stay in the background"));
    return 0;
  }
  return static_cast<int>(rects.size());
}

Ownership settle_text(pdf::Page& pristine, pdf::Page& work, PageModel& pm, const LogSink& log) {
  const int left = remove_all_text(work);
  Ownership own = analyse_ownership(pristine, work, pm.lines, log);
  if (!own.art.empty()) remove_owned_art(work, own.art, log);

  std::unordered_set<const Line*> kept;
  for (const LinePtr& line : own.visible) kept.insert(line.get());
  for (const LinePtr& line : own.outlined) kept.insert(line.get());
  std::erase_if(pm.lines, [&](const LinePtr& line) { return !kept.contains(line.get()); });
  if (!own.scan.empty()) pm.scan_lines = own.scan;

  const std::string page = "    page " + std::to_string(pm.number) + ": ";
  if (!own.outlined.empty()) {
    log.progress(page + std::to_string(own.outlined.size()) +
                 " line(s) drawn as outlines over an invisible text layer -> editable text (" +
                 std::to_string(own.art.size()) + " outline path(s) replaced, so nothing prints twice)");
  }
  if (own.kept_art != 0) {
    log.progress(page + std::to_string(own.kept_art) +
                 " outline run(s) kept as artwork - their hidden text does not match what the outlines show");
  }
  if (!own.scan.empty()) {
    log.progress(page + std::to_string(own.scan.size()) +
                 " line(s) are a scan's hidden text layer -> kept as searchable text, never printed over the scan");
  }
  if (own.recoloured != 0) {
    log.progress(page + "recovered the real colour of " + std::to_string(own.recoloured) + " run(s)");
  }
  if (!own.hidden.empty()) {
    log.progress("      dropped " + std::to_string(own.hidden.size()) +
                 " hidden text run(s) (painted over in the original)");
  }
  if (left != 0) {
    log.warning(page_warning(pm.number, std::to_string(left) + " character(s) could not be lifted off the artwork"));
  }
  return own;
}

namespace detail {

std::vector<bool> reads_like_art(const std::vector<LinePtr>& lines) {
  std::vector<bool> out;
  out.reserve(lines.size());
  for (const LinePtr& line : lines) {
    const std::string text = line ? line->text() : std::string();
    std::u32string chars = qd::text::utf8_to_u32(text);
    std::erase(chars, U' ');
    if (chars.empty()) {
      out.push_back(false);
      continue;
    }
    const auto readable = std::count_if(chars.begin(), chars.end(), [](char32_t c) {
      const auto cp = static_cast<UChar32>(c);
      switch (u_charType(cp)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
          return true;
        default:
          return u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
      }
    });
    out.push_back(static_cast<double>(readable) / static_cast<double>(chars.size()) >= READABLE_SHARE);
  }
  return out;
}

namespace {

using Interval = std::pair<double, double>;

// Lengths below this (points) are rounding, not ink.
constexpr double EDGE_EPS = 0.05;

std::vector<Interval> merged(std::vector<Interval> v) {
  std::sort(v.begin(), v.end());
  std::vector<Interval> out;
  for (const Interval& iv : v) {
    if (!out.empty() && iv.first <= out.back().second) {
      out.back().second = std::max(out.back().second, iv.second);
    } else {
      out.push_back(iv);
    }
  }
  return out;
}

// How much of `iv` the merged intervals cover.
double covered(const Interval& iv, const std::vector<Interval>& by) {
  double sum = 0;
  for (const Interval& m : by) sum += std::max(0.0, std::min(iv.second, m.second) - std::max(iv.first, m.first));
  return sum;
}

bool paints(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

bool is_mark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Whether a record's character paints ink beside its neighbours: a mark
// paints on its base glyph, whose box accounts for it.
bool inks(const HiddenGlyph& g) { return paints(g.c) && !is_mark(g.c); }

bool wide(const HiddenGlyph& g) { return g.box.x1 - g.box.x0 > EDGE_EPS; }

// The stretch of baseline a record without width stands in: from the inked
// glyph before its point to the one after, at most `reach` either way, and
// nothing when its point lies inside an inked glyph.
Interval gap_around(const std::vector<HiddenGlyph>& glyphs, double x, double reach) {
  double lo = x - reach;
  double hi = x + reach;
  for (const HiddenGlyph& g : glyphs) {
    if (!inks(g) || !wide(g)) continue;
    if (g.box.x1 <= x + EDGE_EPS) lo = std::max(lo, g.box.x1);
    if (g.box.x0 >= x - EDGE_EPS) hi = std::min(hi, g.box.x0);
    if (g.box.x0 < x - EDGE_EPS && g.box.x1 > x + EDGE_EPS) lo = hi = x;
  }
  return {std::min(lo, x), std::max(hi, x)};
}

// Where along the baseline a line's glyphs may have ink.
std::vector<Interval> inked_stretches(const std::vector<HiddenGlyph>& glyphs, double size) {
  const double bearing = SIDE_BEARING * size;
  std::vector<Interval> out;
  for (const HiddenGlyph& g : glyphs) {
    if (!inks(g)) continue;
    const Interval iv = wide(g) ? Interval{g.box.x0, g.box.x1} : gap_around(glyphs, g.box.x0, CLUSTER_REACH * size);
    out.emplace_back(iv.first - bearing, iv.second + bearing);
  }
  return merged(std::move(out));
}

bool level_with(const pdf::Rect& a, const pdf::Rect& b) { return a.y0 < b.y1 && a.y1 > b.y0; }

// A box in a frame whose x runs along a line's baseline.
pdf::Rect along(const pdf::Rect& r, bool vertical) { return vertical ? pdf::Rect(r.y0, r.x0, r.y1, r.x1) : r; }

bool line_matches(std::size_t i, const std::vector<LineGlyphs>& lines, const std::vector<pdf::Rect>& page_outlines,
                  const std::vector<std::vector<std::size_t>>& owners,
                  const std::vector<std::vector<std::size_t>>& owned,
                  const std::vector<std::vector<Interval>>& stretches) {
  if (owned[i].empty()) return false;
  const bool vertical = lines[i].vertical;
  std::vector<HiddenGlyph> glyphs = lines[i].glyphs;
  for (HiddenGlyph& g : glyphs) g.box = along(g.box, vertical);
  std::vector<pdf::Rect> outlines(page_outlines.size());
  for (std::size_t d : owned[i]) outlines[d] = along(page_outlines[d], vertical);
  for (std::size_t d : owned[i]) {
    // An outline shared with other lines may lie on their glyphs instead.
    std::vector<Interval> pool;
    for (std::size_t j : owners[d]) {
      if (lines[j].vertical == vertical) pool.insert(pool.end(), stretches[j].begin(), stretches[j].end());
    }
    const pdf::Rect& r = outlines[d];
    if (r.x1 - r.x0 - covered({r.x0, r.x1}, merged(std::move(pool))) > EDGE_EPS) return false;
  }
  const double size = lines[i].size;
  const auto ink_on = [&](const pdf::Rect& box) {
    std::vector<Interval> ink;
    for (std::size_t d : owned[i]) {
      if (level_with(outlines[d], box)) ink.emplace_back(outlines[d].x0, outlines[d].x1);
    }
    return merged(std::move(ink));
  };
  for (const HiddenGlyph& g : glyphs) {
    if (!inks(g)) continue;
    if (wide(g)) {
      const double width = g.box.x1 - g.box.x0;
      if (covered({g.box.x0, g.box.x1}, ink_on(g.box)) < INKED_SHARE * width) return false;
    } else {
      // A record against a glyph's edge is part of that glyph's ligature; a
      // cluster standing alone in a gap must have its outlines there.
      const double x = g.box.x0;
      const Interval gap = gap_around(glyphs, x, CLUSTER_REACH * size);
      if (gap.first < x - EDGE_EPS && gap.second > x + EDGE_EPS && covered(gap, ink_on(g.box)) <= EDGE_EPS) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<bool> glyphs_match_outlines(const std::vector<LineGlyphs>& lines, const std::vector<pdf::Rect>& outlines,
                                        const std::vector<std::vector<std::size_t>>& owners,
                                        const std::vector<std::vector<std::size_t>>& owned) {
  std::vector<std::vector<Interval>> stretches;
  stretches.reserve(lines.size());
  for (const LineGlyphs& line : lines) {
    std::vector<HiddenGlyph> glyphs = line.glyphs;
    for (HiddenGlyph& g : glyphs) g.box = along(g.box, line.vertical);
    stretches.push_back(inked_stretches(glyphs, line.size));
  }
  std::vector<bool> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back(i < owned.size() && line_matches(i, lines, outlines, owners, owned, stretches));
  }
  return out;
}

std::vector<pdf::Point> drawing_points(const pdf::Drawing& drawing) {
  std::vector<pdf::Point> points;
  for (const pdf::DrawingItem& item : drawing.items()) points.insert(points.end(), item.points.begin(), item.points.end());
  return points;
}

std::vector<bool> settle_shared_outlines(const std::vector<std::vector<std::size_t>>& owners,
                                         const std::vector<std::vector<std::size_t>>& owned,
                                         std::vector<bool>& accepted) {
  std::vector<bool> removable(owners.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t d = 0; d < owners.size(); ++d) {
      removable[d] = !owners[d].empty() &&
                     std::all_of(owners[d].begin(), owners[d].end(), [&](std::size_t i) { return accepted[i]; });
    }
    for (std::size_t i = 0; i < owned.size(); ++i) {
      if (accepted[i] && std::any_of(owned[i].begin(), owned[i].end(), [&](std::size_t d) { return !removable[d]; })) {
        accepted[i] = false;
        changed = true;
      }
    }
  }
  return removable;
}

}  // namespace detail

}  // namespace qd::engine
