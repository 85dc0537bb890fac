#include "engine/log.h"

#include <cstdio>
#include <mutex>

namespace qd::engine {
namespace {

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

void write_line(std::FILE* stream, std::string_view line) {
  std::lock_guard<std::mutex> guard(log_mutex());
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

const LogSink& standard_streams() {
  static const LogSink sink{[](std::string_view line) { write_line(stdout, line); },
                            [](std::string_view line) { write_line(stderr, line); }};
  return sink;
}

std::string page_warning(int page_number, std::string_view problem) {
  std::string line = "    ! page ";
  line += std::to_string(page_number);
  line += ": ";
  line += problem;
  return line;
}

}  // namespace qd::engine
