#include "engine/displayed_model.h"

#include <unordered_set>

#include "pdfbackend/document.h"

namespace qd::engine {

Direction displayed_direction(const Direction& d, int rotation) {
  // y runs down the page, so a clockwise turn takes x to y.
  switch (rotation) {
    case 90:
      return {-d.dy, d.dx};
    case 180:
      return {-d.dx, -d.dy};
    case 270:
      return {d.dy, -d.dx};
    default:
      return d;
  }
}

void turn_to_displayed(PageModel& pm, const qd::pdf::Page& page) {
  const int rotation = page.rotation();
  if (rotation != 90 && rotation != 180 && rotation != 270) return;
  const auto shown = [&](const Box& box) {
    const qd::pdf::Rect r = page.displayed(qd::pdf::Rect(box));
    return Box{r.x0, r.y0, r.x1, r.y1};
  };
  // A line may be held twice (as a line and as a scan line); it turns once.
  std::unordered_set<const Line*> turned;
  const auto turn = [&](const LinePtr& line) {
    if (!line || !turned.insert(line.get()).second) return;
    line->bbox = shown(line->bbox);
    line->direction = displayed_direction(line->direction, rotation);
    // Only an upright line has one, and no quarter or half turn leaves it upright.
    line->baseline.reset();
    for (Span& span : line->spans) span.bbox = shown(span.bbox);
  };
  for (const LinePtr& line : pm.lines) turn(line);
  for (const LinePtr& line : pm.scan_lines) turn(line);
}

}  // namespace qd::engine
