#pragma once
// The worker side of a conversion batch: the messages it sends to the window's
// thread, the queue they travel in, and the loop that converts the files.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/parallel_batch.h"
#include "engine/driver.h"

namespace qd::app {

// kind is "status", "progress", "ok", "err" or "done". The payload is a text for
// "status", "ok" and "err", the number of files finished for "progress", and the
// paths written for "done".
struct Message {
  using Payload = std::variant<std::string, int, std::vector<std::filesystem::path>>;
  std::string kind;
  Payload payload;

  friend bool operator==(const Message&, const Message&) = default;
};

// First in, first out, safe between one thread that puts and one that takes.
class MessageQueue {
 public:
  void put(Message message);
  // Everything waiting, without blocking.
  std::vector<Message> take_all();
  // The next message, waiting up to `timeout` for one.
  std::optional<Message> wait_take(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> messages_;
};

// The output folder, changed by the window while a batch may be reading it.
class SharedOutdir {
 public:
  void set(std::optional<std::filesystem::path> dir);
  std::optional<std::filesystem::path> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> dir_;
};

using ConvertFn = std::function<std::filesystem::path(
    const std::filesystem::path& pdf, const std::filesystem::path& outdir, double dpi,
    const std::optional<std::string>& pages, const qd::engine::CancelCallback& should_cancel)>;

struct BatchJob {
  std::vector<std::filesystem::path> files;  // the batch's own copy of the list
  double dpi = qd::engine::DEFAULT_DPI;
  std::optional<std::string> pages;
  qd::engine::ScanOptions scans = {};
};

// Converts the files one after another and reports through `queue`; ends with a
// "done" message whatever happens. `cancelled` is asked before each file and,
// through the engine, before each page.
void run_batch(const BatchJob& job, const std::function<bool()>& cancelled, const SharedOutdir& outdir,
               MessageQueue& queue, const ConvertFn& convert);

// The same batch in worker processes, several files (or slices of one) at
// once; the messages are the same, a file's "ok" or "err" sent as it ends.
void run_parallel_batch(const BatchJob& job, const ParallelSettings& settings, const std::function<bool()>& cancelled,
                        const SharedOutdir& outdir, MessageQueue& queue);

}  // namespace qd::app
