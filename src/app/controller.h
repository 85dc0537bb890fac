#pragma once
// The window's controller: the list of files, the output folder, a conversion
// batch on its worker thread and everything the window shows about them. It
// talks to the window only through View, so it runs and is tested without a
// toolkit; the window binds its controls to WindowState and to these actions.
#include <atomic>
#include <functional>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/batch.h"
#include "app/links.h"
#include "app/texts.h"

namespace qd::app {

// What the window's changing controls show. The window applies the whole record
// after every action, so a control never disagrees with the controller.
struct WindowState {
  std::string file_list;
  std::string drop_label = std::string(text::DROP_HERE);
  std::string status;
  std::string out_title = std::string(text::OUTPUT_SAME);
  int format_index = 0;  // promotional formats are explained, never kept selected
  bool go_visible = true;
  bool go_enabled = false;
  bool stop_visible = false;
  bool stop_enabled = true;
  std::string stop_title = std::string(text::STOP);
  bool progress_visible = false;
  int progress_value = 0;
  int progress_max = 1;
  bool reveal_enabled = false;

  friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct Alert {
  std::string headline;
  std::string detail;
  std::vector<std::string> buttons;
};

enum class Panel { about, rareduvu };

// What the controller needs from the window. Every call is made on the main thread.
class View {
 public:
  virtual ~View() = default;
  virtual void render(const WindowState& state) = 0;
  // Shows the alert and returns the index of the button chosen.
  virtual int alert(const Alert& alert) = 0;
  virtual void schedule_poll(std::chrono::milliseconds delay) = 0;
  virtual void open_folder(const std::filesystem::path& dir) = 0;
  virtual void open_url(const std::string& url) = 0;
  virtual void show_panel(Panel panel) = 0;
};

// The PDFs among dropped paths: those ending in ".pdf" in any case.
std::vector<std::string> pdf_paths(const std::vector<std::string>& dropped);

// The message of parse_pages for a range the user typed, or nothing when it is
// empty or acceptable.
std::optional<std::string> page_range_problem(std::string_view typed);

class Controller {
 public:
  // Batches run in worker processes, as many at once as there are cores.
  explicit Controller(View& view);
  // Batches run in worker processes of `settings.program`.
  Controller(View& view, ParallelSettings settings);
  // Batches run in this process, one file after another, through `convert`.
  Controller(View& view, ConvertFn convert);
  // Stops a running batch and waits for its worker: the thread never outlives
  // the controller, and the stopped file leaves nothing behind.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Appends the paths not listed yet, in order.
  void add_files(const std::vector<std::string>& paths);
  // Adds the PDFs among dropped paths; false (the drop is refused) when there is none.
  bool drop(const std::vector<std::string>& paths);
  void clear();
  void choose_outdir(const std::filesystem::path& dir);
  // Opens the output folder, else the first file's folder.
  void reveal();

  // Starts a batch over the listed files unless the typed range is bad;
  // `editable_scans` recognises the text of scanned pages.
  void convert(std::string_view typed_pages, int dpi_index, bool editable_scans = false);
  // Applies the worker's messages; schedules the next poll until the batch is done.
  void poll();
  void stop();
  // Stops a running batch and waits for its worker (window closing).
  void shutdown();
  // Waits until the worker has posted its last message; the next poll then
  // finishes the batch. Lets a caller without an event loop run a batch to its end.
  void wait_for_worker();

  void open_link(std::string_view purpose);
  void show_panel(Panel panel);
  // A promotional format or option: explains it; the window's settings stay.
  void format_chosen(int tag);
  void locked_option(int tag);
  void ask_locked(const Feature& feat);

  const WindowState& state() const { return state_; }
  const std::vector<std::filesystem::path>& files() const { return files_; }
  const std::optional<std::filesystem::path>& outdir() const { return outdir_; }
  bool running() const { return running_; }

 private:
  void refresh();
  void apply(const Message& message, bool& done);

  using BatchFn = std::function<void(const BatchJob&, const std::function<bool()>& cancelled, const SharedOutdir&,
                                     MessageQueue&)>;

  View& view_;
  BatchFn run_batch_;
  std::vector<std::filesystem::path> files_;
  std::optional<std::filesystem::path> outdir_;
  SharedOutdir shared_outdir_;
  MessageQueue queue_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
  WindowState state_;
  std::thread worker_;
};

}  // namespace qd::app
