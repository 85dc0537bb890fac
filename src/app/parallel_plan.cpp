#include "app/parallel_plan.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "app/commands.h"
#include "engine/driver.h"

namespace qd::app {

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

int parse_jobs(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > MAX_JOBS) {
    throw UsageError("--jobs takes a number of processes from 1 to " + std::to_string(MAX_JOBS) + ", not '" + text +
                     "'");
  }
  return value;
}

std::optional<int> selected_page_count(const std::filesystem::path& pdf, const std::optional<std::string>& pages) {
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processFile(pdf.c_str(), "");
    const auto total = static_cast<long long>(QPDFPageDocumentHelper(qpdf).getAllPages().size());
    if (!pages || pages->empty()) return static_cast<int>(total);
    return static_cast<int>(qd::engine::parse_pages(*pages, total).size());
  } catch (const std::exception&) {
    return std::nullopt;  // only the plan's split is lost: the conversion reads the file itself and tells
  }
}

int slice_count(std::optional<int> pages, int jobs, long long remaining) {
  if (!pages || jobs <= 1 || static_cast<long long>(*pages) * jobs <= remaining) return 1;
  return std::clamp(*pages / MIN_SLICE_PAGES, 1, jobs);
}

}  // namespace qd::app
