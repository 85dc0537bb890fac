#include "engine/displayed_model.h"

#include <unordered_set>

namespace qd::engine {

Box displayed_box(const Box& b, int rotation, double w, double h) {
  switch (rotation) {
    case 90:
      return {h - b[3], b[0], h - b[1], b[2]};
    case 180:
      return {w - b[2], h - b[3], w - b[0], h - b[1]};
    case 270:
      return {b[1], w - b[2], b[3], w - b[0]};
    default:
      return b;
  }
}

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

void turn_to_displayed(PageModel& pm, int rotation, double width, double height) {
  if (rotation != 90 && rotation != 180 && rotation != 270) return;
  // A line may be held twice (as a line and as a scan line); it turns once.
  std::unordered_set<const Line*> turned;
  const auto turn = [&](const LinePtr& line) {
    if (!line || !turned.insert(line.get()).second) return;
    line->bbox = displayed_box(line->bbox, rotation, width, height);
    line->direction = displayed_direction(line->direction, rotation);
    for (Span& span : line->spans) span.bbox = displayed_box(span.bbox, rotation, width, height);
  };
  for (const LinePtr& line : pm.lines) turn(line);
  for (const LinePtr& line : pm.scan_lines) turn(line);
}

}  // namespace qd::engine
