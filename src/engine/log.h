#pragma once
// The engine's log: where a conversion's progress lines and warning lines go.
// The conversion is handed a sink and passes it down to whatever logs, so a
// caller may collect a conversion's lines instead of having them printed.
#include <functional>
#include <string>
#include <string_view>

namespace qd::engine {

// Each line is given without its line break.
struct LogSink {
  std::function<void(std::string_view)> progress;
  std::function<void(std::string_view)> warning;
};

// Progress lines on standard output, warnings on standard error, each flushed
// at once so that a terminal or a pipe sees the page it is on; lines written
// from several threads do not interleave.
const LogSink& standard_streams();

// A warning about one page, numbered from 1, in the form every page's warning
// has: "    ! page N: problem".
std::string page_warning(int page_number, std::string_view problem);

}  // namespace qd::engine
