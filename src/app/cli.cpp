#include "app/cli.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <iostream>

#include "engine/driver.h"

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

struct ConvertOptions {
  double dpi = qd::engine::DEFAULT_DPI;
  std::optional<std::string> pages;
  std::optional<fs::path> outdir;
  std::vector<fs::path> files;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A well-formed command that cannot run as asked; no usage text helps here.
class RefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double parse_dpi(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value >= 10.0 && value <= 1200.0)) {
    throw UsageError("--dpi takes a resolution from 10 to 1200 dots per inch, not '" + text + "'");
  }
  return value;
}

ConvertOptions parse_convert(const std::vector<std::string>& args) {
  ConvertOptions opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
      return args[++i];
    };
    if (a == "--dpi") {
      opts.dpi = parse_dpi(value("--dpi"));
    } else if (a == "--pages") {
      opts.pages = value("--pages");
    } else if (a == "-o" || a == "--output") {
      opts.outdir = fs::path(value("-o"));
    } else if (a == "--") {
      for (++i; i < args.size(); ++i) opts.files.emplace_back(args[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      opts.files.emplace_back(a);
    }
  }
  if (opts.files.empty()) throw UsageError("convert needs at least one PDF file");
  return opts;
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

int run_convert(const std::vector<std::string>& args) {
  ConvertOptions opts = parse_convert(args);
  if (opts.pages) qd::engine::parse_pages(*opts.pages, 1000000);  // a bad range fails before any work
  if (opts.outdir) check_outdir(*opts.outdir);
  stop_on_interrupt();
  int failed = 0;
  for (const auto& pdf : opts.files) {
    if (interrupted) {
      std::cerr << "  ! " << pdf.string() << ": not converted (stopped)\n";
      ++failed;
      continue;
    }
    fs::path outdir = opts.outdir.value_or(pdf.parent_path());
    if (outdir.empty()) outdir = ".";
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
  return failed == 0 ? 0 : 1;
}

}  // namespace

std::string usage_text() {
  return "usage:\n"
         "  quirelle-davoz convert [--dpi N] [--pages RANGE] [-o DIR] PDF...\n"
         "      Converts each PDF into a Word file of the same name (.docx), next to the PDF\n"
         "      or in DIR. N is the resolution of the page artwork (default 200); RANGE\n"
         "      selects pages, like 1,3-5 or 2-. Exits with 1 when any file failed.\n"
         "  quirelle-davoz inspect PDF [--page N] [--what WHAT]\n"
         "      Prints facts about page N (from 1, default 1). WHAT: page, glyphs, dict,\n"
         "      rawdict, drawings, images or model (JSON); text or lines (plain text).\n"
         "  quirelle-davoz --help\n";
}

int run_cli(const std::vector<std::string>& args) {
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
      std::cout << usage_text();
      return 0;
    }
    if (args[0] == "convert") return run_convert({args.begin() + 1, args.end()});
    if (args[0] == "inspect") return run_inspect({args.begin() + 1, args.end()});
    throw UsageError("unknown command " + args[0]);
  } catch (const UsageError& e) {
    std::cerr << "quirelle-davoz: " << e.what() << "\n" << usage_text();
    return 2;
  } catch (const RefusedError& e) {
    std::cerr << "quirelle-davoz: " << e.what() << "\n";
    return 2;
  } catch (const qd::engine::PageRangeError& e) {
    std::cerr << "quirelle-davoz: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace qd::app
