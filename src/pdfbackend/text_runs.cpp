// Text runs against the renderer's text objects: pairing them so that colours,
// opacity and render mode come from the renderer's own colour handling, and
// the per-run trace records.
#include <algorithm>
#include <mutex>

#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/pdfium_loader.h"
#include "pdfbackend/text_build.h"

namespace qd::pdf {

namespace detail {

namespace {

// A run's first glyph and an object's bounds may disagree by the glyph's own
// extent plus rounding; a wrong pairing is off by whole lines or more.
double slack(double size) { return 2.0 + 2.0 * (size != 0 ? size : 1.0); }

// At most about twice this many runs are examined, however long the page.
constexpr std::size_t SAMPLES = 40;

}  // namespace

bool runs_match_objects(std::span<const GlyphEntry> stream, std::size_t runs, std::size_t objects,
                        const std::function<std::optional<Box>(std::size_t)>& object_bounds, const Box& page_box) {
  if (runs != objects) return false;
  if (runs == 0) return true;
  std::vector<const GlyphRecord*> first(runs, nullptr);
  for (const GlyphEntry& entry : stream) {
    const auto* g = std::get_if<GlyphRecord>(&entry);
    if (!g || g->run < 0 || static_cast<std::size_t>(g->run) >= runs) continue;
    auto& slot = first[static_cast<std::size_t>(g->run)];
    if (!slot) slot = g;
  }
  const std::size_t step = std::max<std::size_t>(1, runs / SAMPLES);
  std::size_t checked = 0, bad = 0;
  for (std::size_t i = 0; i < runs; i += step) {
    const GlyphRecord* g = first[i];
    if (!g) continue;
    const std::optional<Box> b = object_bounds(i);
    if (!b) continue;
    ++checked;
    const double pad = slack(g->size);
    const double x = g->px + page_box[0];
    const double y = page_box[3] - g->py;
    const bool inside = x >= (*b)[0] - pad && x <= (*b)[2] + pad && y >= (*b)[1] - pad && y <= (*b)[3] + pad;
    if (!inside) ++bad;
  }
  return bad <= std::max<std::size_t>(1, checked / 10);
}

std::vector<TraceRecord> texttrace(std::span<const GlyphEntry> stream, std::span<const Run> runs, bool hidden) {
  std::vector<Box> boxes(runs.size());
  std::vector<bool> seen(runs.size(), false);
  for (const GlyphEntry& entry : stream) {
    const auto* g = std::get_if<GlyphRecord>(&entry);
    if (!g || g->extra || g->run < 0 || static_cast<std::size_t>(g->run) >= runs.size()) continue;
    const auto r = static_cast<std::size_t>(g->run);
    const Run& run = runs[r];
    if (!run.alive) continue;
    const FontInfo& font = run.font ? *run.font : FALLBACK;
    // One em tall whatever the font's line metrics, so that boxes of
    // different fonts compare by the text they cover.
    double h = font.ascender - font.descender;
    if (h == 0) h = 1;
    const Box b = quad_bbox(g->px, g->py, g->qx, g->qy, g->ax / h, g->ay / h, g->dx / h, g->dy / h);
    if (!seen[r]) {
      boxes[r] = b;
      seen[r] = true;
    } else {
      Box& u = boxes[r];
      u = {std::min(u[0], b[0]), std::min(u[1], b[1]), std::max(u[2], b[2]), std::max(u[3], b[3])};
    }
  }
  std::vector<TraceRecord> out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!seen[i]) continue;
    const Run& run = runs[i];
    const std::uint32_t rgb = run.fill ? *run.fill : fallback_rgb(&run.ncs, run.ncolor);
    TraceRecord& t = out.emplace_back();
    t.type = hidden ? 3 : run.mode;
    t.opacity = run.mode == 1 || run.mode == 5 ? run.salpha : run.alpha;
    t.bbox = boxes[i];
    t.font = run.font ? run.font->name : FALLBACK.name;
    t.color = {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
    t.seqno = static_cast<int>(i);
  }
  return out;
}

}  // namespace detail

void Page::map_runs() {
  if (!parsed_) return;
  PageParse& p = *parsed_;
  std::lock_guard<std::recursive_mutex> guard(detail::lock());
  std::vector<const PageObject*> texts;
  for (const PageObject& o : objects()) {
    if (o.kind == pdfium::FPDF_PAGEOBJ_TEXT) texts.push_back(&o);
  }
  const bool holds = detail::runs_match_objects(
      p.glyphs(), p.runs.size(), texts.size(), [&](std::size_t i) { return detail::bounds(*texts[i]); }, box_);
  mapped_ = holds;
  if (!holds || texts.empty()) return;
  const pdfium::Api& api = pdfium::api();
  for (std::size_t i = 0; i < p.runs.size(); ++i) {
    Run& run = p.runs[i];
    const auto handle = texts[i]->handle;
    run.obj = handle;
    const ObjectColor fill = detail::fill_rgba(handle);
    run.fill = fill.color;
    run.alpha = fill.opacity;
    const ObjectColor stroke = detail::stroke_rgba(handle);
    run.stroke = stroke.color;
    run.salpha = stroke.opacity;
    if (const int mode = api.FPDFTextObj_GetTextRenderMode(handle); mode >= 0) run.mode = mode;
  }
}

std::vector<TraceRecord> Page::get_texttrace() {
  const PageParse& p = parsed();
  return detail::texttrace(p.glyphs(), p.runs, hidden_);
}

}  // namespace qd::pdf
