// Cutting single glyphs out of renders of a page, at the positions the text
// layer gives for them. An invisible text layer is no obstacle: the render
// shows whatever really draws the glyphs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numeric>
#include <vector>

#include "fonts/fontid.h"
#include "pdfbackend/document.h"
#include "text/text.h"

namespace qd::fonts {
namespace {

constexpr double DEFAULT_SIZE = 10;
constexpr double MIN_BOX_WIDTH = 0.2;  // points; narrower boxes hold no letter worth cutting
constexpr double PAD = 0.35;           // of the box width, left and right, for ink reaching out of the box
// The middle of the box a kept piece of ink must reach into: a closely set
// neighbour only touches the edges.
constexpr double CORE_START = 0.2;
constexpr double CORE_END = 0.8;
constexpr double MIN_CONTRAST = 40;      // grey levels between ink and background
constexpr double INK_SHARE = 0.45;       // of the strongest contrast
constexpr int MIN_CUT_ROWS = 6;
constexpr int MIN_MASK_ROWS = 4;
// A box far taller or wider than its font size (a damaged font's metrics)
// would make a huge render and a huge mask that no face's glyph resembles.
constexpr int MAX_MASK_SIDE = 10 * EM;
constexpr double MAX_CLIP_PIXELS = 4e6;

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<float> values;
  float at(int row, int col) const {
    return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(col)];
  }
};


// Luminance of a render, turned back from the displayed page to the page's
// own orientation so that the glyph stands upright whatever the /Rotate.
Grey upright_luminance(const pdf::Pixmap& pm, int rotation) {
  const auto lum = [&](int x, int y) {
    const std::uint8_t* p = pm.samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pm.stride) +
                            static_cast<std::size_t>(x) * static_cast<std::size_t>(pm.n);
    return (static_cast<float>(p[0]) + static_cast<float>(p[1]) + static_cast<float>(p[2])) / 3.0f;
  };
  const bool turned = rotation == 90 || rotation == 270;
  Grey g{turned ? pm.height : pm.width, turned ? pm.width : pm.height, {}};
  g.values.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  for (int r = 0; r < g.height; ++r) {
    for (int c = 0; c < g.width; ++c) {
      float v = 0;
      switch (rotation) {
        case 90:
          v = lum(pm.width - 1 - r, c);
          break;
        case 180:
          v = lum(pm.width - 1 - c, pm.height - 1 - r);
          break;
        case 270:
          v = lum(r, pm.height - 1 - c);
          break;
        default:
          v = lum(c, r);
      }
      g.values[static_cast<std::size_t>(r) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(c)] = v;
    }
  }
  return g;
}

// The ink of the 4-connected pieces that have a column inside [start, end].
Mask pieces_reaching(const Mask& ink, double start, double end) {
  const int w = ink.width;
  std::vector<int> label(ink.cells.size(), -1);
  std::vector<bool> keep;
  std::vector<int> stack;
  for (std::size_t seed = 0; seed < ink.cells.size(); ++seed) {
    if (!ink.cells[seed] || label[seed] >= 0) continue;
    const int id = static_cast<int>(keep.size());
    int lo = w, hi = -1;
    label[seed] = id;
    stack.assign(1, static_cast<int>(seed));
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int r = at / w, c = at % w;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
      const auto visit = [&](int rr, int cc) {
        if (rr < 0 || rr >= ink.height || cc < 0 || cc >= w) return;
        const std::size_t next =
            static_cast<std::size_t>(rr) * static_cast<std::size_t>(w) + static_cast<std::size_t>(cc);
        if (!ink.cells[next] || label[next] >= 0) return;
        label[next] = id;
        stack.push_back(static_cast<int>(next));
      };
      visit(r - 1, c);
      visit(r + 1, c);
      visit(r, c - 1);
      visit(r, c + 1);
    }
    keep.push_back(hi >= start && lo <= end);
  }
  Mask kept{ink.height, ink.width, std::vector<std::uint8_t>(ink.cells.size(), 0)};
  for (std::size_t i = 0; i < label.size(); ++i) {
    kept.cells[i] = label[i] >= 0 && keep[static_cast<std::size_t>(label[i])];
  }
  return kept;
}

// A glyph cut from a render, cropped, with the factor that brings it to the common em.
struct Cut {
  Mask ink;
  double k = 1;

  int rows(double f = 1) const { return std::max(1, static_cast<int>(std::nearbyint(ink.height * k * f))); }
  int cols(double f = 1) const { return std::max(1, static_cast<int>(std::nearbyint(ink.width * k * f))); }
};

// The glyph in `box` cut from a render of the page; none when nothing
// usable is drawn there.
std::optional<Cut> cut_glyph(pdf::Page& page, double size, const pdf::Rect& box, int min_px) {
  const double bw = box.width();
  if (box.is_empty() || bw <= MIN_BOX_WIDTH || !(size > 0)) return std::nullopt;
  const int dpi = detail::render_dpi(size, min_px);
  const double pad = PAD * bw;
  const pdf::Rect clip(box.x0 - pad, box.y0, box.x1 + pad, box.y1);
  const double px_per_pt = dpi / 72.0;
  if (clip.width() * px_per_pt * clip.height() * px_per_pt > MAX_CLIP_PIXELS) return std::nullopt;
  pdf::Pixmap pm;
  try {
    pm = page.get_pixmap(pdf::RenderOptions{static_cast<double>(dpi), true, page.displayed(clip)});
  } catch (const std::exception&) {
    return std::nullopt;  // a sample not taken: identification leans on the others, or leaves the name
  }
  if (pm.width <= 0 || pm.height <= 0 || pm.n < 3) return std::nullopt;
  const Grey g = upright_luminance(pm, page.rotation());

  std::vector<double> edges(g.values.begin(), g.values.begin() + g.width);
  edges.insert(edges.end(), g.values.end() - g.width, g.values.end());
  const double background = qd::text::median(std::move(edges));
  std::vector<double> distance(g.values.size());
  double strongest = 0;
  for (std::size_t i = 0; i < distance.size(); ++i) {
    distance[i] = std::abs(g.values[i] - background);
    strongest = std::max(strongest, distance[i]);
  }
  if (strongest < MIN_CONTRAST) return std::nullopt;  // nothing drawn there
  const double threshold = std::max(MIN_CONTRAST, INK_SHARE * strongest);
  Mask ink{g.height, g.width, std::vector<std::uint8_t>(distance.size())};
  for (std::size_t i = 0; i < distance.size(); ++i) ink.cells[i] = distance[i] > threshold;

  const double scale = g.width / (bw + 2 * pad);
  Cut cut{detail::crop(pieces_reaching(ink, (pad + CORE_START * bw) * scale, (pad + CORE_END * bw) * scale)),
          EM / (size * dpi / 72.0)};
  if (cut.ink.cells.empty() || cut.ink.height < MIN_CUT_ROWS) return std::nullopt;
  return cut;
}

// The span size is the em only when the font's own matrix does not scale its
// glyphs, which a Type 3 font's often does: glyphs ten times the "size" then
// come out ten times the common em, and every comparison costs a hundred
// times as much. A sample whose reference letters stand taller than a whole
// em is brought back to capitals of REFERENCE_HEIGHT.
constexpr double REFERENCE_HEIGHT = 0.7 * EM;

double em_correction(const std::map<char, std::vector<Cut>>& cuts) {
  for (const std::string_view refs : {CAP_REF, X_REF}) {
    std::vector<int> heights;
    for (const auto& [c, list] : cuts) {
      if (refs.find(c) == std::string_view::npos) continue;
      // The first cut that would be kept is the character's first mask.
      const auto first =
          std::find_if(list.begin(), list.end(), [](const Cut& cut) { return cut.rows() >= MIN_MASK_ROWS; });
      if (first != list.end()) heights.push_back(first->rows());
    }
    if (heights.empty()) continue;
    std::sort(heights.begin(), heights.end());
    const std::size_t n = heights.size();
    const double reference = n % 2 ? heights[n / 2] : (heights[n / 2 - 1] + heights[n / 2]) / 2.0;
    return reference > EM ? REFERENCE_HEIGHT / reference : 1.0;
  }
  return 1.0;
}

bool sampled(char32_t c) {
  return c < 0x80 && SAMPLE_CHARS.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

namespace detail {

int render_dpi(double size, int min_px) {
  constexpr double MIN_DPI = 144, MAX_DPI = 900;
  const double dpi = std::min(MAX_DPI, std::max(MIN_DPI, min_px / std::max(0.7 * size, 1.0) * 72));
  return static_cast<int>(dpi);
}

}  // namespace detail

Sample page_glyphs(pdf::Page& page, Spans spans, int max_per_char, int min_px) {
  struct Place {
    double size;
    pdf::Rect box;
  };
  std::map<char, std::vector<Place>> places;
  for (const pdf::TextSpan* span : spans) {
    if (!span) continue;
    const double size = span->size == 0 ? DEFAULT_SIZE : span->size;
    // A size that is no number cannot be ordered or scaled by.
    if (!std::isfinite(size)) continue;
    for (const pdf::TextChar& ch : span->chars) {
      if (ch.extra || !sampled(ch.c)) continue;
      places[static_cast<char>(ch.c)].push_back({size, pdf::Rect(ch.bbox)});
    }
  }
  std::map<char, std::vector<Cut>> cuts;
  for (auto& [c, list] : places) {
    std::stable_sort(list.begin(), list.end(), [](const Place& a, const Place& b) { return a.size > b.size; });
    const std::size_t taken = std::min(list.size(), static_cast<std::size_t>(std::max(max_per_char, 0)));
    for (std::size_t i = 0; i < taken; ++i) {
      if (std::optional<Cut> cut = cut_glyph(page, list[i].size, list[i].box, min_px)) {
        cuts[c].push_back(std::move(*cut));
      }
    }
  }
  const double f = em_correction(cuts);
  Sample sample;
  for (const auto& [c, list] : cuts) {
    for (const Cut& cut : list) {
      const int rows = cut.rows(f), cols = cut.cols(f);
      if (rows < MIN_MASK_ROWS || rows > MAX_MASK_SIDE || cols > MAX_MASK_SIDE) continue;
      sample[c].push_back(detail::resize(cut.ink, rows, cols));
    }
  }
  return sample;
}

}  // namespace qd::fonts
