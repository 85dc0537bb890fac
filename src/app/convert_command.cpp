// `convert`: a batch of PDFs into Word files, run in worker processes, one
// log line per file.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "app/batch_report.h"
#include "app/commands.h"
#include "app/interrupt.h"
#include "app/parallel_batch.h"
#include "engine/ocr.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

// Refuses an output folder that cannot take files before any page is rendered,
// instead of after the last one. A folder that does not exist yet is judged by
// the nearest existing folder above it, where it would be created.
void check_outdir(const fs::path& dir) {
  std::error_code ec;
  fs::path probe = fs::absolute(dir, ec);
  while (!probe.empty() && !fs::exists(probe, ec) && probe.has_parent_path() && probe != probe.parent_path()) {
    probe = probe.parent_path();
  }
  if (!fs::is_directory(probe, ec)) throw RefusedError(probe.string() + " is not a folder");
  if (::access(probe.c_str(), W_OK | X_OK) != 0) throw RefusedError("cannot write into the folder " + probe.string());
}

// With --json the records own standard output and every human line goes to
// standard error.
std::ostream& human(const ConvertOptions& opts) { return opts.json ? std::cerr : std::cout; }

BatchHooks hooks_for(const ConvertOptions& opts) {
  BatchHooks hooks;
  hooks.cancelled = [] { return interrupted(); };
  hooks.outdir = [&opts](const fs::path& pdf) { return opts.outdir.value_or(pdf.parent_path()); };
  // Lines of files converted side by side are told apart by their file's name.
  const bool tagged = opts.jobs > 1 && opts.files.size() > 1;
  hooks.line = [&opts, tagged](const fs::path& pdf, const std::string& line, bool warning) {
    std::ostream& out = warning ? std::cerr : human(opts);
    if (tagged) out << '[' << pdf.filename().string() << "] ";
    out << line << std::endl;
  };
  hooks.finished = [&opts](const FileResult& result) {
    if (result.status == FileStatus::written) {
      human(opts) << "  wrote " << result.output->string() << std::endl;
    } else {
      std::cerr << "  ! " << result.input.string() << ": " << result.error << std::endl;
    }
    if (opts.json) std::cout << json_record(result) << std::endl;
  };
  return hooks;
}

}  // namespace

double parse_dpi(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 10.0 && value <= 1200.0)) {
    throw UsageError("--dpi takes a resolution from 10 to 1200 dots per inch, not '" + text + "'");
  }
  return value;
}

bool parse_scans(const std::string& text) {
  if (text == "editable") return true;
  if (text == "picture") return false;
  throw UsageError("--scans takes 'editable' or 'picture', not '" + text + "'");
}

std::string parse_ocr_languages(const std::string& text) {
  const std::vector<std::string> installed = qd::engine::installed_languages();
  std::string joined;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('+', start), text.size());
    const std::string name = text.substr(start, end - start);
    const bool word = !name.empty() && std::ranges::all_of(name, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!word) throw UsageError("--ocr-lang takes language names joined by '+', like eng+ara, not '" + text + "'");
    if (std::ranges::find(installed, name) == installed.end()) {
      std::string names;
      for (const std::string& lang : installed) names += (names.empty() ? "" : ", ") + lang;
      throw RefusedError("no recognition data for '" + name + "' is installed (installed: " +
                         (names.empty() ? std::string("none") : names) + ")");
    }
    joined += (joined.empty() ? "" : "+") + name;
    start = end + 1;
  }
  return joined;
}

int run_convert(const ConvertOptions& opts) {
  if (opts.pages) qd::engine::parse_pages(*opts.pages, 1000000);  // a bad range fails before any work
  if (opts.outdir) check_outdir(*opts.outdir);
  stop_on_interrupt();
  const BatchHooks hooks = hooks_for(opts);
  const std::vector<FileResult> results =
      run_parallel({opts.files, opts.dpi, opts.pages, opts.scans}, {opts.jobs, opts.program}, hooks);
  const auto written = std::count_if(results.begin(), results.end(),
                                     [](const FileResult& r) { return r.status == FileStatus::written; });
  if (opts.files.size() > 1) {
    human(opts) << written << " of " << opts.files.size() << " file(s) written" << std::endl;
  }
  if (written != static_cast<long>(results.size())) return EXIT_FILE_FAILED;
  const bool warned =
      std::any_of(results.begin(), results.end(), [](const FileResult& r) { return !r.warnings.empty(); });
  return warned ? EXIT_WRITTEN_WITH_WARNINGS : EXIT_DONE;
}

}  // namespace qd::app
