#pragma once
// The hidden command a parallel batch re-runs this program with, one process
// per conversion step, and the record each step leaves for the batch: PDFium
// keeps one document state per process, so conversions never share one.
//
//   _worker whole RESULT PDF OUTDIR DPI PAGES [editable LANGS]
//                                                    a whole file into its Word file
//   _worker slice RESULT PDF DPI PAGES INDEX COUNT SLICE [editable LANGS]
//                                                    share INDEX of COUNT of its pages
//   _worker join RESULT PDF OUTDIR SLICE...          the shares into its Word file
//
// PAGES is a range as --pages takes it, empty for every page. "editable LANGS"
// makes scanned pages editable, recognised in LANGS as --ocr-lang takes them
// (empty: chosen per page); without it scans stay pictures.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_options.h"

namespace qd::app {

inline constexpr std::string_view WORKER_COMMAND = "_worker";

// What a step ended with. status: "done" (the Word file or the slice written),
// "failed", "refused" (a password-protected PDF) or "stopped".
struct WorkerResult {
  std::string status;
  std::string error;
  int pages = 0;       // pages in the Word file, or read into the slice
  int stopped_at = 0;  // pages finished before a stop
  std::string output;  // the Word file written
};

std::vector<std::string> whole_file_args(const std::filesystem::path& result, const std::filesystem::path& pdf,
                                         const std::filesystem::path& outdir, double dpi,
                                         const std::optional<std::string>& pages,
                                         const qd::engine::ScanOptions& scans = {});
std::vector<std::string> slice_args(const std::filesystem::path& result, const std::filesystem::path& pdf, double dpi,
                                    const std::optional<std::string>& pages, int index, int count,
                                    const std::filesystem::path& slice, const qd::engine::ScanOptions& scans = {});
std::vector<std::string> join_args(const std::filesystem::path& result, const std::filesystem::path& pdf,
                                   const std::filesystem::path& outdir,
                                   const std::vector<std::filesystem::path>& slices);

// Runs a step from the words after WORKER_COMMAND; 0 when its result says done.
int run_worker(const std::vector<std::string>& args);

// The record a step left; none when it left none whole (it crashed or was killed).
std::optional<WorkerResult> load_worker_result(const std::filesystem::path& file);

}  // namespace qd::app
