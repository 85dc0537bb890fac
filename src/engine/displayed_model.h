#pragma once
// The page model moved from the page as drawn to the page as shown.
//
// Extraction, ownership and text removal work in the unrotated page, where
// the text layer gives its boxes; a page with /Rotate is shown turned, and
// its picture is rendered as shown. The Word page is the shown one, so before
// writing, every box and baseline turns with the page.
#include "engine/page_model.h"

namespace qd::pdf {
class Page;
}

namespace qd::engine {

// `rotation` is the page's /Rotate (0, 90, 180 or 270, clockwise).
Direction displayed_direction(const Direction& d, int rotation);

// Turns the model's lines (boxes, spans' boxes, baselines) and scan lines
// with the page, as its picture turns (`Page::displayed`); its rules are found
// on the page as shown already.
void turn_to_displayed(PageModel& pm, const qd::pdf::Page& page);

}  // namespace qd::engine
