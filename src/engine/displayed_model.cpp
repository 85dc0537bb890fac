#include "engine/displayed_model.h"

#include <cmath>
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
    if (line->baseline) {
      // A point of the baseline, turned with the page; across the turned line
      // it is the baseline again (a page upside down, a landscape page whose
      // text the file draws running up or down).
      const bool across = std::abs(line->direction.dx) >= std::abs(line->direction.dy);
      const double along = across ? (line->bbox[0] + line->bbox[2]) / 2 : (line->bbox[1] + line->bbox[3]) / 2;
      const Box point = across ? Box{along, *line->baseline, along, *line->baseline}
                               : Box{*line->baseline, along, *line->baseline, along};
      const Box at = shown(point);
      const Direction turned_direction = displayed_direction(line->direction, rotation);
      line->baseline = std::abs(turned_direction.dx) >= std::abs(turned_direction.dy) ? at[1] : at[0];
    }
    line->bbox = shown(line->bbox);
    line->direction = displayed_direction(line->direction, rotation);
    for (Span& span : line->spans) span.bbox = shown(span.bbox);
  };
  for (const LinePtr& line : pm.lines) turn(line);
  for (const LinePtr& line : pm.scan_lines) turn(line);
}

}  // namespace qd::engine
