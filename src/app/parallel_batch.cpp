#include "app/parallel_batch.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/child_process.h"
#include "app/parallel_plan.h"
#include "app/worker_command.h"
#include "engine/driver.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int POLL_MS = 100;

// The batch's private folder for slices and step records, gone with the batch.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "quirelle-davoz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

enum class Step { whole, slice, join };

// One file's way through the batch.
struct FileRun {
  fs::path pdf;
  fs::path outdir;
  std::optional<std::optional<int>> pages;  // selected, as the page tree counts them, once counted
  int slices = 1;
  int launched = 0;     // slices started
  int slices_done = 0;  // slices read and stored
  int pages_read = 0;   // in the stored slices
  bool join_launched = false;
  int running = 0;
  bool ended = false;
  std::optional<FileResult> outcome;  // decided, reported when nothing of it runs any more
  std::optional<int> failed_slice;    // the first slice that failed for a reason of its own
  int stopped_at = 0;                 // pages the stopped slices had finished
  Clock::time_point start;
  std::vector<std::string> warnings;
};

struct Running {
  std::unique_ptr<ChildProcess> process;
  std::size_t file = 0;
  Step step = Step::whole;
  int index = 0;
  fs::path record;
};

std::string signal_text(int signal) {
  const char* name = ::strsignal(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
}

// A worker that left no record: it crashed, was killed, or could not run.
std::string abnormal_end(const ProcessEnd& end) {
  if (end.signal) return "the conversion process ended abnormally with " + signal_text(*end.signal);
  return "the conversion process ended without a result (exit code " + std::to_string(end.exit_code.value_or(-1)) +
         ")";
}

std::string trimmed_warning(std::string line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  if (line.compare(start, 2, "! ") == 0) start += 2;
  return line.substr(start);
}

FileStatus status_of(const std::string& worker_status) {
  if (worker_status == "done") return FileStatus::written;
  if (worker_status == "refused") return FileStatus::refused;
  if (worker_status == "stopped") return FileStatus::stopped;
  return FileStatus::failed;
}

class Batch {
 public:
  Batch(const BatchRequest& request, const ParallelSettings& settings, const BatchHooks& hooks)
      : request_(request), settings_(settings), hooks_(hooks), files_(request.files.size()) {
    for (std::size_t i = 0; i < files_.size(); ++i) files_[i].pdf = request.files[i];
  }

  std::vector<FileResult> run() {
    while (true) {
      if (!stopping_ && hooks_.cancelled && hooks_.cancelled()) stop_all();
      if (!stopping_) launch_ready();
      if (running_.empty()) break;
      wait_for_output();
      reap_ended();
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
      FileRun& file = files_[i];
      if (file.ended) continue;
      if (!file.outcome) {
        file.outcome = outcome(i, FileStatus::stopped, file.launched == 0 ? std::string(NOT_STARTED)
                                                                           : stopped_after(file));
      }
      finish(i);
    }
    std::vector<FileResult> results;
    for (FileRun& file : files_) results.push_back(std::move(*file.outcome));
    return results;
  }

 private:
  void stop_all() {
    stopping_ = true;
    for (Running& r : running_) r.process->terminate();
  }

  // Fills the free places: the started files' remaining steps first, in file
  // order, then the next file.
  void launch_ready() {
    while (static_cast<int>(running_.size()) < settings_.jobs) {
      if (launch_next_step()) continue;
      if (next_file_ >= files_.size()) return;
      start_file(next_file_++);
    }
  }

  bool launch_next_step() {
    for (std::size_t i = 0; i < next_file_; ++i) {
      FileRun& file = files_[i];
      if (file.ended || file.outcome) continue;
      if (file.launched < file.slices) {
        launch(i, file.slices == 1 ? Step::whole : Step::slice, file.launched);
        return true;
      }
      if (file.slices > 1 && file.slices_done == file.slices && !file.join_launched) {
        file.join_launched = true;
        launch(i, Step::join, 0);
        return true;
      }
    }
    return false;
  }

  void start_file(std::size_t i) {
    FileRun& file = files_[i];
    file.start = Clock::now();
    if (hooks_.started) hooks_.started(file.pdf);
    file.outdir = hooks_.outdir ? hooks_.outdir(file.pdf) : file.pdf.parent_path();
    if (file.outdir.empty()) file.outdir = ".";
    const fs::path out = qd::engine::output_path(file.pdf, file.outdir);
    if (const auto first = outputs_.claim(out, file.pdf)) {
      file.outcome = outcome(i, FileStatus::failed, qd::engine::duplicate_output_reason(out, *first));
      finish(i);
      return;
    }
    try {
      qd::engine::check_replaceable(out);
    } catch (const std::exception& e) {
      file.outcome = outcome(i, FileStatus::failed, e.what());
      finish(i);
      return;
    }
    file.slices = slices_for(i);
  }

  // Only a batch of several processes cuts files. The files after this one are
  // counted only as far as needed to see whether they keep the others busy.
  int slices_for(std::size_t i) {
    if (settings_.jobs <= 1) return 1;
    const std::optional<int> pages = pages_of(i);
    if (!pages) return 1;
    const long long enough = static_cast<long long>(*pages) * settings_.jobs + 1;
    long long remaining = 0;
    for (std::size_t k = i; k < files_.size() && remaining < enough; ++k) remaining += pages_of(k).value_or(1);
    return slice_count(pages, settings_.jobs, remaining);
  }

  std::optional<int> pages_of(std::size_t i) {
    FileRun& file = files_[i];
    if (!file.pages) file.pages = selected_page_count(file.pdf, request_.pages);
    return *file.pages;
  }

  fs::path work_file(std::size_t i, std::string_view step, int index, std::string_view extension) const {
    std::string name = "f";
    name += std::to_string(i);
    name += '-';
    name += step;
    name += std::to_string(index);
    name += extension;
    return work_.path() / name;
  }

  fs::path slice_file(std::size_t i, int index) const { return work_file(i, "s", index, ".slice"); }

  void launch(std::size_t i, Step step, int index) {
    FileRun& file = files_[i];
    static constexpr std::string_view STEP_NAMES[] = {"whole", "slice", "join"};
    const fs::path record = work_file(i, STEP_NAMES[static_cast<int>(step)], index, ".json");
    std::vector<std::string> args;
    if (step == Step::whole) {
      args = whole_file_args(record, file.pdf, file.outdir, request_.dpi, request_.pages, request_.scans);
    } else if (step == Step::slice) {
      args = slice_args(record, file.pdf, request_.dpi, request_.pages, index, file.slices, slice_file(i, index),
                        request_.scans);
    } else {
      std::vector<fs::path> slices;
      for (int k = 0; k < file.slices; ++k) slices.push_back(slice_file(i, k));
      args = join_args(record, file.pdf, file.outdir, slices);
    }
    if (step != Step::join) ++file.launched;
    try {
      running_.push_back({std::make_unique<ChildProcess>(settings_.program, args), i, step, index, record});
      ++file.running;
    } catch (const std::exception& e) {
      file.outcome = outcome(i, FileStatus::failed, e.what());
      end_slices_of(i);
      if (file.running == 0) finish(i);
    }
  }

  void wait_for_output() {
    std::vector<pollfd> fds;
    for (const Running& r : running_) {
      for (const int fd : r.process->open_pipes()) fds.push_back({fd, POLLIN, 0});
    }
    if (fds.empty()) return;
    const int ready = ::poll(fds.data(), fds.size(), POLL_MS);
    if (ready <= 0) return;  // a timeout, or a signal that the next round looks at
    for (const pollfd& p : fds) {
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      for (Running& r : running_) {
        const auto open = r.process->open_pipes();
        if (std::find(open.begin(), open.end(), p.fd) == open.end()) continue;
        bool errors = false;
        for (std::string& line : r.process->read_lines(p.fd, errors)) relay(r.file, line, errors);
        break;
      }
    }
  }

  void relay(std::size_t i, const std::string& line, bool warning) {
    if (warning) {
      std::string text = trimmed_warning(line);
      if (!text.empty()) files_[i].warnings.push_back(std::move(text));
    }
    if (hooks_.line) hooks_.line(files_[i].pdf, line, warning);
  }

  void reap_ended() {
    for (std::size_t k = 0; k < running_.size();) {
      if (!running_[k].process->streams_closed()) {
        ++k;
        continue;
      }
      Running ended = std::move(running_[k]);
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(k));
      const ProcessEnd end = ended.process->wait();
      ended.process.reset();
      step_ended(ended, end);
    }
  }

  void step_ended(const Running& r, const ProcessEnd& end) {
    FileRun& file = files_[r.file];
    --file.running;
    std::optional<WorkerResult> result = load_worker_result(r.record);
    if (!result) {
      const bool killed_by_stop =
          stopping_ && end.signal && (*end.signal == SIGTERM || *end.signal == SIGINT || *end.signal == SIGKILL);
      result = WorkerResult{killed_by_stop ? "stopped" : "failed", abnormal_end(end), 0, 0, {}};
    }
    if (r.step == Step::slice) {
      slice_ended(r, *result);
    } else if (!file.outcome) {
      file.outcome = outcome(r.file, status_of(result->status), result->error);
      if (result->status == "done") {
        file.outcome->output = result->output;
        file.outcome->pages = result->pages;
      }
      if (result->status == "stopped" && r.step == Step::join) file.outcome->error = stopped_after(file);
    }
    if (file.outcome && file.running == 0) finish(r.file);
  }

  void slice_ended(const Running& r, const WorkerResult& result) {
    FileRun& file = files_[r.file];
    if (result.status == "done") {
      ++file.slices_done;
      file.pages_read += result.pages;
      return;
    }
    if (result.status == "stopped") {
      file.stopped_at += result.stopped_at;
      // Stopped because the batch stops, or because a sibling slice failed.
      if (!file.outcome && stopping_) file.outcome = outcome(r.file, FileStatus::stopped, {});
    } else if (!file.failed_slice || r.index < *file.failed_slice) {
      // Every slice reads the same document, so one that cannot is first to say why.
      file.failed_slice = r.index;
      file.outcome = outcome(r.file, status_of(result.status), result.error);
      end_slices_of(r.file);
    }
    if (file.outcome && file.outcome->status == FileStatus::stopped) file.outcome->error = stopped_after(file);
  }

  void end_slices_of(std::size_t i) {
    for (Running& r : running_) {
      if (r.file == i) r.process->terminate();
    }
  }

  static std::string stopped_after(const FileRun& file) {
    return "stopped after " + std::to_string(file.pages_read + file.stopped_at) + " page(s)";
  }

  FileResult outcome(std::size_t i, FileStatus status, std::string error) const {
    FileResult result;
    result.input = files_[i].pdf;
    result.status = status;
    result.error = std::move(error);
    return result;
  }

  void finish(std::size_t i) {
    FileRun& file = files_[i];
    if (file.ended) return;
    file.ended = true;
    FileResult& result = *file.outcome;
    result.warnings = file.warnings;
    if (file.start != Clock::time_point{}) {
      result.seconds = std::chrono::duration<double>(Clock::now() - file.start).count();
    }
    std::error_code ignored;
    for (int k = 0; k < file.slices; ++k) fs::remove(slice_file(i, k), ignored);
    if (hooks_.finished) hooks_.finished(result);
  }

  const BatchRequest& request_;
  const ParallelSettings& settings_;
  const BatchHooks& hooks_;
  WorkFolder work_;
  std::vector<FileRun> files_;
  std::size_t next_file_ = 0;
  std::vector<Running> running_;
  qd::engine::BatchOutputs outputs_;
  bool stopping_ = false;
};

}  // namespace

std::string_view status_name(FileStatus status) {
  switch (status) {
    case FileStatus::written:
      return "written";
    case FileStatus::failed:
      return "failed";
    case FileStatus::refused:
      return "refused";
    case FileStatus::stopped:
      return "stopped";
  }
  return "failed";
}

std::vector<FileResult> run_parallel(const BatchRequest& request, const ParallelSettings& settings,
                                     const BatchHooks& hooks) {
  return Batch(request, settings, hooks).run();
}

}  // namespace qd::app
