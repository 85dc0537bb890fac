#pragma once
// The engine's page model as `inspect` shows it.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/page_model.h"

namespace qd::app {

// Lines with box, direction and base direction, and their spans with text,
// font, size, colour, bold, italic; the page's counts.
nlohmann::ordered_json model_json(const qd::engine::PageModel& pm);

// The text of each line, one output line per model line.
std::string model_lines(const qd::engine::PageModel& pm);

}  // namespace qd::app
