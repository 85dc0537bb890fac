#pragma once
// The editable text of a page as Word text boxes, one per block of lines.
#include <string>
#include <vector>

#include "engine/docx.h"
#include "engine/page_model.h"

namespace qd::engine::detail {

// The text box runs for a page, in writing order, each drawing its shape id from
// ids; scale shrinks pages larger than Word allows, like their pictures.
// Not built yet: a page gets no text boxes.
std::vector<std::string> block_frames(const PageModel& page, double scale, IdCounter& ids);

}  // namespace qd::engine::detail
