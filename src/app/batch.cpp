#include "app/batch.h"

#include <iostream>
#include <utility>

#include "app/texts.h"

namespace qd::app {

namespace fs = std::filesystem;

// Warning lines shown under one file in the window; the rest are counted.
constexpr std::size_t WINDOW_WARNINGS = 5;

void MessageQueue::put(Message message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  arrived_.notify_one();
}

std::vector<Message> MessageQueue::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<Message> taken(std::make_move_iterator(messages_.begin()), std::make_move_iterator(messages_.end()));
  messages_.clear();
  return taken;
}

std::optional<Message> MessageQueue::wait_take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return std::nullopt;
  Message next = std::move(messages_.front());
  messages_.pop_front();
  return next;
}

void SharedOutdir::set(std::optional<fs::path> dir) {
  std::lock_guard lock(mutex_);
  dir_ = std::move(dir);
}

std::optional<fs::path> SharedOutdir::get() const {
  std::lock_guard lock(mutex_);
  return dir_;
}

void run_batch(const BatchJob& job, const std::function<bool()>& cancelled, const SharedOutdir& outdir,
               MessageQueue& queue, const ConvertFn& convert) {
  int finished = 0;
  std::vector<fs::path> written;
  qd::engine::BatchOutputs outputs;
  for (const fs::path& pdf : job.files) {
    if (cancelled()) {
      queue.put({"err", std::string(text::STOPPED_LINE)});
      break;
    }
    const std::string name = pdf.filename().string();
    queue.put({"status", text::converting(name)});
    // Read now rather than at the start: the user may pick a folder mid-batch.
    fs::path folder = outdir.get().value_or(pdf.parent_path());
    if (folder.empty()) folder = ".";
    const fs::path out = qd::engine::output_path(pdf, folder);
    if (const auto first = outputs.claim(out, pdf)) {
      queue.put({"err", text::failed_line(name, qd::engine::duplicate_output_reason(out, *first))});
      queue.put({"progress", ++finished});
      continue;
    }
    try {
      written.push_back(convert(pdf, folder, job.dpi, job.pages, cancelled));
      queue.put({"ok", text::written_line(name)});
    } catch (const qd::engine::Cancelled& e) {
      // A stopped file is not finished, so it does not move the progress bar.
      queue.put({"err", text::stopped_line(name, e.what())});
      break;
    } catch (const qd::engine::EncryptedPDF& e) {
      queue.put({"err", text::refused_line(e.what())});  // the message names the file
    } catch (const std::exception& e) {
      std::cerr << "  ! " << pdf.string() << ": " << e.what() << std::endl;
      queue.put({"err", text::failed_line(name, e.what())});
    } catch (...) {
      std::cerr << "  ! " << pdf.string() << ": unknown error" << std::endl;
      queue.put({"err", text::failed_line(name, "unknown error")});
    }
    queue.put({"progress", ++finished});
  }
  queue.put({"done", std::move(written)});
}

void run_parallel_batch(const BatchJob& job, const ParallelSettings& settings, const std::function<bool()>& cancelled,
                        const SharedOutdir& outdir, MessageQueue& queue) {
  int finished = 0;
  bool told_stopped = false;
  std::vector<fs::path> written;
  BatchHooks hooks;
  hooks.cancelled = cancelled;
  // Read as each file starts: the user may pick a folder mid-batch.
  hooks.outdir = [&outdir](const fs::path& pdf) { return outdir.get().value_or(pdf.parent_path()); };
  hooks.started = [&queue](const fs::path& pdf) { queue.put({"status", text::converting(pdf.filename().string())}); };
  hooks.finished = [&](const FileResult& result) {
    const std::string name = result.input.filename().string();
    switch (result.status) {
      case FileStatus::written:
        written.push_back(*result.output);
        queue.put({"ok", text::written_line(name)});
        // A page written blank or kept as a picture is told where the user looks.
        for (std::size_t w = 0; w < result.warnings.size() && w < WINDOW_WARNINGS; ++w) {
          queue.put({"err", text::warning_line(result.warnings[w])});
        }
        if (result.warnings.size() > WINDOW_WARNINGS) {
          queue.put({"err", text::more_warnings_line(result.warnings.size() - WINDOW_WARNINGS)});
        }
        break;
      case FileStatus::refused:
        queue.put({"err", text::refused_line(result.error)});  // the message names the file
        break;
      case FileStatus::failed:
        std::cerr << "  ! " << result.input.string() << ": " << result.error << std::endl;
        queue.put({"err", text::failed_line(name, result.error)});
        break;
      case FileStatus::stopped:
        // A stopped file is not finished, so it does not move the progress bar;
        // the files never started are told once.
        if (result.error != NOT_STARTED) {
          queue.put({"err", text::stopped_line(name, result.error)});
        } else if (!std::exchange(told_stopped, true)) {
          queue.put({"err", std::string(text::STOPPED_LINE)});
        }
        return;
    }
    queue.put({"progress", ++finished});
  };
  try {
    run_parallel({job.files, job.dpi, job.pages, job.scans}, settings, hooks);
  } catch (const std::exception& e) {
    queue.put({"err", text::failed_line("", e.what())});
  }
  queue.put({"done", std::move(written)});
}

}  // namespace qd::app
