#pragma once
// The commands of the command line, run from options already parsed: what each
// needs, the errors that end it before any work, and the exit codes it returns.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/driver.h"

namespace qd::app {

// The exit codes every command shares; --help lists them.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FILE_FAILED = 1;  // a file could not be converted or read
inline constexpr int EXIT_USAGE = 2;        // the command line is wrong or cannot run as given
// Every file written, but some of one is not what the PDF has: a page written
// blank or as a picture, text left in the picture; the warning lines say which.
inline constexpr int EXIT_WRITTEN_WITH_WARNINGS = 3;

// A command line the parser cannot make sense of; the usage text follows the message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A well-formed command that cannot run as asked; no usage text helps here.
class RefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConvertOptions {
  double dpi = qd::engine::DEFAULT_DPI;
  std::optional<std::string> pages;
  std::optional<std::filesystem::path> outdir;
  std::vector<std::filesystem::path> files;
  int jobs = 1;  // conversion processes at once; --jobs, by default the cores
  bool json = false;  // one JSON record per file on standard output
  qd::engine::ScanOptions scans;  // --scans and --ocr-lang
  // The program the conversions run in: this one, with the hidden worker command.
  std::filesystem::path program = "/proc/self/exe";
};

// The resolution a --dpi value names; a UsageError outside 10 to 1200.
double parse_dpi(const std::string& text);

// Whether a --scans value makes scanned pages editable ("editable") or keeps
// them pictures ("picture"); a UsageError otherwise.
bool parse_scans(const std::string& text);

// An --ocr-lang value ("eng+ara"): a UsageError when it is not language names
// joined by '+', a RefusedError naming the languages installed when one of
// them is not.
std::string parse_ocr_languages(const std::string& text);

// Converts every file, going on after a failed one, each in a process of its
// own (a long file in slices across several); EXIT_FILE_FAILED when any failed,
// EXIT_WRITTEN_WITH_WARNINGS when all were written and one warned. A bad range or an output folder that cannot take files is refused
// before the first page is rendered.
int run_convert(const ConvertOptions& opts);

struct InspectOptions {
  std::string pdf;
  long page = 1;  // from 1
  std::string what = "page";
};

// The page number an --page value names; a UsageError below 1 or not a number.
long parse_page_number(const std::string& text);

// Prints facts about one page (the `inspect` command).
int run_inspect(const InspectOptions& opts);

}  // namespace qd::app
