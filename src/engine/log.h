#pragma once
// The engine's log: progress lines on standard output, warnings on standard error,
// each flushed at once so that a terminal or a pipe sees the page it is on.
#include <string>
#include <string_view>

namespace qd::engine {

void log_progress(std::string_view line);
void log_warning(std::string_view line);
// A warning about one page, numbered from 1, in the form every page's warning
// has: "    ! page N: problem".
void log_page_warning(int page_number, std::string_view problem);
// That line without logging it.
std::string page_warning(int page_number, std::string_view problem);

}  // namespace qd::engine
