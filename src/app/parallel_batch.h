#pragma once
// A batch of conversions run in processes of their own, up to `jobs` at once:
// a file is converted whole by one process, or a long one in slices of its
// pages by several, whose pages one more process writes into the Word file.
// Every file's outcome is reported as it ends; one whose process crashes fails
// alone.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_options.h"

namespace qd::app {

enum class FileStatus { written, failed, refused, stopped };

// The error of a file the batch was stopped before.
inline constexpr std::string_view NOT_STARTED = "not converted (stopped)";

// "written", "failed", "refused" (password-protected) or "stopped".
std::string_view status_name(FileStatus status);

struct FileResult {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;  // the Word file, when written
  FileStatus status = FileStatus::failed;
  int pages = 0;  // pages in the Word file
  std::vector<std::string> warnings;  // the conversion's warning lines, trimmed
  std::string error;                  // why it was not written
  double seconds = 0.0;
};

struct BatchRequest {
  std::vector<std::filesystem::path> files;
  double dpi = 0.0;
  std::optional<std::string> pages;
  qd::engine::ScanOptions scans = {};
};

struct ParallelSettings {
  int jobs = 1;
  // The program re-run with the hidden worker command: this one.
  std::filesystem::path program = "/proc/self/exe";
};

// What the batch tells its caller, always from the calling thread.
struct BatchHooks {
  std::function<bool()> cancelled;  // asked often; true stops the processes at their next page
  // The folder a file is written into, asked when its conversion starts.
  std::function<std::filesystem::path(const std::filesystem::path& pdf)> outdir;
  std::function<void(const std::filesystem::path& pdf)> started;
  // A line a file's conversion printed; `warning` for its error stream.
  std::function<void(const std::filesystem::path& pdf, const std::string& line, bool warning)> line;
  std::function<void(const FileResult& result)> finished;
};

// Converts the files, in order of the list as far as the jobs allow, and
// returns their outcomes in that order. A second file writing the same Word
// file is refused as failed; files not started when the batch is cancelled
// are stopped. Intermediate files live in a private temporary folder that is
// removed on every way out.
std::vector<FileResult> run_parallel(const BatchRequest& request, const ParallelSettings& settings,
                                     const BatchHooks& hooks);

}  // namespace qd::app
