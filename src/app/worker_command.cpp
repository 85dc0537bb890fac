#include "app/worker_command.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/commands.h"
#include "app/interrupt.h"
#include "engine/driver.h"
#include "engine/slice_file.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

// The shortest text that reads back as the same double.
std::string exact(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

int whole_number(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

// The scan words a step's arguments end with from `first` on, if any.
qd::engine::ScanOptions scans_of(const std::vector<std::string>& args, std::size_t first) {
  qd::engine::ScanOptions scans;
  if (args.size() == first + 2 && args[first] == "editable") {
    scans.editable = true;
    scans.languages = args[first + 1];
  } else if (args.size() != first) {
    throw std::invalid_argument("unknown worker step");
  }
  return scans;
}

// Nothing is added when scans stay pictures: such steps read as they always did.
void add_scans(std::vector<std::string>& args, const qd::engine::ScanOptions& scans) {
  if (!scans.editable) return;
  args.emplace_back("editable");
  args.push_back(scans.languages);
}

std::optional<std::string> range_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Renamed into place, so the batch reads a whole record or none.
void save_result(const WorkerResult& result, const fs::path& file) {
  const nlohmann::json record = {{"status", result.status},         {"error", result.error},
                                 {"pages", result.pages},           {"stopped_at", result.stopped_at},
                                 {"output", result.output}};
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, file);
}

WorkerResult run_step(const std::vector<std::string>& args) {
  const auto cancelled = [] { return interrupted(); };
  const std::string& step = args.at(0);
  WorkerResult result;
  result.status = "done";
  if (step == "whole" && (args.size() == 6 || args.size() == 8)) {
    const auto converted = qd::engine::convert_document(args[2], args[3], parse_dpi(args[4]), range_of(args[5]),
                                                        cancelled, scans_of(args, 6));
    result.pages = converted.pages;
    result.output = converted.docx.string();
  } else if (step == "slice" && (args.size() == 8 || args.size() == 10)) {
    const auto sliced = qd::engine::read_page_slice(args[2], parse_dpi(args[3]), range_of(args[4]),
                                                    whole_number(args[5]), whole_number(args[6]), cancelled,
                                                    scans_of(args, 8));
    qd::engine::save_sliced_pages(sliced, args[7]);
    result.pages = static_cast<int>(sliced.slice.pages.size());
  } else if (step == "join" && args.size() >= 5) {
    std::vector<qd::engine::SlicedPages> slices;
    for (std::size_t i = 4; i < args.size(); ++i) slices.push_back(qd::engine::load_sliced_pages(args[i]));
    // The shares are read; a stop asked now would only throw the work away.
    const auto converted = qd::engine::join_page_slices(std::move(slices), args[2], args[3]);
    result.pages = converted.pages;
    result.output = converted.docx.string();
  } else {
    throw std::invalid_argument("unknown worker step");
  }
  return result;
}

}  // namespace

std::vector<std::string> whole_file_args(const fs::path& result, const fs::path& pdf, const fs::path& outdir,
                                         double dpi, const std::optional<std::string>& pages,
                                         const qd::engine::ScanOptions& scans) {
  std::vector<std::string> args{std::string(WORKER_COMMAND), "whole", result, pdf, outdir, exact(dpi), pages.value_or("")};
  add_scans(args, scans);
  return args;
}

std::vector<std::string> slice_args(const fs::path& result, const fs::path& pdf, double dpi,
                                    const std::optional<std::string>& pages, int index, int count,
                                    const fs::path& slice, const qd::engine::ScanOptions& scans) {
  std::vector<std::string> args{std::string(WORKER_COMMAND), "slice", result, pdf, exact(dpi), pages.value_or(""),
                                std::to_string(index), std::to_string(count), slice};
  add_scans(args, scans);
  return args;
}

std::vector<std::string> join_args(const fs::path& result, const fs::path& pdf, const fs::path& outdir,
                                   const std::vector<fs::path>& slices) {
  std::vector<std::string> args{std::string(WORKER_COMMAND), "join", result, pdf, outdir};
  for (const fs::path& slice : slices) args.push_back(slice);
  return args;
}

int run_worker(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("a worker step needs its result file");
  stop_on_interrupt();
  const fs::path result_file = args[1];
  WorkerResult result;
  try {
    result = run_step(args);
  } catch (const qd::engine::Cancelled& e) {
    result = {"stopped", e.what(), 0, e.done(), {}};
  } catch (const qd::engine::EncryptedPDF& e) {
    result = {"refused", e.what(), 0, 0, {}};
  } catch (const std::exception& e) {
    result = {"failed", e.what(), 0, 0, {}};
  }
  save_result(result, result_file);
  return result.status == "done" ? EXIT_DONE : EXIT_FILE_FAILED;
}

std::optional<WorkerResult> load_worker_result(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const nlohmann::json record = nlohmann::json::parse(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  try {
    return WorkerResult{record.at("status").get<std::string>(), record.at("error").get<std::string>(),
                        record.at("pages").get<int>(), record.at("stopped_at").get<int>(),
                        record.at("output").get<std::string>()};
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // no whole record: the batch reports the step as failed
  }
}

}  // namespace qd::app
