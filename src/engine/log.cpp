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

void log_progress(std::string_view line) { write_line(stdout, line); }
void log_warning(std::string_view line) { write_line(stderr, line); }

std::string page_warning(int page_number, std::string_view problem) {
  std::string line = "    ! page ";
  line += std::to_string(page_number);
  line += ": ";
  line += problem;
  return line;
}

void log_page_warning(int page_number, std::string_view problem) { log_warning(page_warning(page_number, problem)); }

}  // namespace qd::engine
