#pragma once
// The engine's log: progress lines on standard output, warnings on standard error,
// each flushed at once so that a terminal or a pipe sees the page it is on.
#include <string_view>

namespace qd::engine {

void log_progress(std::string_view line);
void log_warning(std::string_view line);

}  // namespace qd::engine
