// `convert`: a batch of PDFs into Word files, one log line per file.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <iostream>

#include "app/commands.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) { interrupted = true; }

// The first Ctrl-C stops at the next page boundary, so no half-written file is
// left; the handler is reset, so a second one ends the program at once.
void stop_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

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

}  // namespace

double parse_dpi(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 10.0 && value <= 1200.0)) {
    throw UsageError("--dpi takes a resolution from 10 to 1200 dots per inch, not '" + text + "'");
  }
  return value;
}

int run_convert(const ConvertOptions& opts) {
  if (opts.pages) qd::engine::parse_pages(*opts.pages, 1000000);  // a bad range fails before any work
  if (opts.outdir) check_outdir(*opts.outdir);
  stop_on_interrupt();
  int failed = 0;
  qd::engine::BatchOutputs outputs;
  for (const auto& pdf : opts.files) {
    if (interrupted) {
      std::cerr << "  ! " << pdf.string() << ": not converted (stopped)\n";
      ++failed;
      continue;
    }
    fs::path outdir = opts.outdir.value_or(pdf.parent_path());
    if (outdir.empty()) outdir = ".";
    const fs::path out = qd::engine::output_path(pdf, outdir);
    if (const auto first = outputs.claim(out, pdf)) {
      std::cerr << "  ! " << pdf.string() << ": " << qd::engine::duplicate_output_reason(out, *first) << std::endl;
      ++failed;
      continue;
    }
    try {
      fs::path out = qd::engine::convert(pdf, outdir, opts.dpi, opts.pages, [] { return interrupted.load(); });
      std::cout << "  wrote " << out.string() << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "  ! " << pdf.string() << ": " << e.what() << std::endl;
      ++failed;
    }
  }
  if (opts.files.size() > 1) {
    std::cout << (opts.files.size() - failed) << " of " << opts.files.size() << " file(s) written" << std::endl;
  }
  return failed == 0 ? EXIT_DONE : EXIT_FILE_FAILED;
}

}  // namespace qd::app
