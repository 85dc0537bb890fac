#include "app/controller.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "app/parallel_plan.h"
#include "text/text.h"

namespace qd::app {

namespace fs = std::filesystem;

namespace {

// The front end checks a range before any file is opened, so it knows no page count yet.
constexpr long long ANY_PAGE_COUNT = 1000000;

bool ends_with_pdf(const std::string& path) {
  if (path.size() < 4) return false;
  return qd::text::ascii_lower(path.substr(path.size() - 4)) == ".pdf";
}

std::string trimmed(std::string_view s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<std::string> pdf_paths(const std::vector<std::string>& dropped) {
  std::vector<std::string> pdfs;
  std::copy_if(dropped.begin(), dropped.end(), std::back_inserter(pdfs), ends_with_pdf);
  return pdfs;
}

std::optional<std::string> page_range_problem(std::string_view typed) {
  const std::string range = trimmed(typed);
  if (range.empty()) return std::nullopt;
  try {
    qd::engine::parse_pages(range, ANY_PAGE_COUNT);
  } catch (const std::invalid_argument& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

Controller::Controller(View& view) : Controller(view, ParallelSettings{available_cores(), "/proc/self/exe"}) {}

Controller::Controller(View& view, ParallelSettings settings)
    : view_(view),
      run_batch_([settings = std::move(settings)](const BatchJob& job, const std::function<bool()>& cancelled,
                                                  const SharedOutdir& outdir, MessageQueue& queue) {
        run_parallel_batch(job, settings, cancelled, outdir, queue);
      }) {
  refresh();
}

Controller::Controller(View& view, ConvertFn convert)
    : view_(view),
      run_batch_([convert = std::move(convert)](const BatchJob& job, const std::function<bool()>& cancelled,
                                                const SharedOutdir& outdir, MessageQueue& queue) {
        run_batch(job, cancelled, outdir, queue, convert);
      }) {
  refresh();
}

Controller::~Controller() { shutdown(); }

void Controller::add_files(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    const fs::path path(p);
    if (std::find(files_.begin(), files_.end(), path) == files_.end()) files_.push_back(path);
  }
  refresh();
}

bool Controller::drop(const std::vector<std::string>& paths) {
  const auto pdfs = pdf_paths(paths);
  if (pdfs.empty()) return false;
  add_files(pdfs);
  return true;
}

void Controller::clear() {
  files_.clear();
  state_.status.clear();
  refresh();
}

void Controller::choose_outdir(const fs::path& dir) {
  outdir_ = dir;
  shared_outdir_.set(dir);
  state_.out_title = text::out_title(dir);
  view_.render(state_);
}

void Controller::reveal() {
  std::optional<fs::path> target = outdir_;
  if (!target && !files_.empty()) target = files_.front().parent_path();
  std::error_code ec;
  if (target && !target->empty() && fs::is_directory(*target, ec)) view_.open_folder(*target);
}

void Controller::convert(std::string_view typed_pages, int dpi_index, bool editable_scans) {
  if (running_ || files_.empty()) return;
  if (auto problem = page_range_problem(typed_pages)) {
    view_.alert({std::string(text::CHECK_RANGE), *problem, {std::string(text::OK)}});
    return;
  }
  const std::string range = trimmed(typed_pages);
  const bool known_index = dpi_index >= 0 && dpi_index < static_cast<int>(text::DPI_VALUES.size());
  BatchJob job{files_, static_cast<double>(text::DPI_VALUES[known_index ? dpi_index : text::DPI_DEFAULT_INDEX]),
               range.empty() ? std::nullopt : std::optional<std::string>(range)};
  job.scans.editable = editable_scans;

  wait_for_worker();  // the previous batch's thread has posted "done" and is ending
  running_ = true;
  cancel_ = false;
  state_.go_enabled = false;
  state_.go_visible = false;
  state_.stop_visible = true;
  state_.stop_enabled = true;
  state_.stop_title = std::string(text::STOP);
  state_.progress_visible = true;
  state_.progress_value = 0;
  state_.progress_max = static_cast<int>(job.files.size());
  state_.status = std::string(text::STARTING);
  view_.render(state_);

  worker_ = std::thread([this, job = std::move(job)] {
    run_batch_(job, [this] { return cancel_.load(); }, shared_outdir_, queue_);
  });
  view_.schedule_poll(POLL_INTERVAL);
}

void Controller::apply(const Message& message, bool& done) {
  if (message.kind == "status") {
    state_.status = std::get<std::string>(message.payload);
  } else if (message.kind == "progress") {
    state_.progress_value = std::get<int>(message.payload);
  } else if (message.kind == "ok" || message.kind == "err") {
    state_.file_list += '\n';
    state_.file_list += std::get<std::string>(message.payload);
  } else if (message.kind == "done") {
    const auto& written = std::get<std::vector<fs::path>>(message.payload);
    // Every file that ended, written or not, moved the progress bar; a stopped one did not.
    const auto ended = static_cast<std::size_t>(std::max(0, state_.progress_value));
    const std::size_t failed = ended > written.size() ? ended - written.size() : 0;
    state_.status = text::summary(written.size(), failed, cancel_);
    state_.reveal_enabled = !written.empty();
    done = true;
  }
}

void Controller::poll() {
  bool done = false;
  for (const Message& message : queue_.take_all()) apply(message, done);
  if (done) {
    wait_for_worker();
    running_ = false;
    cancel_ = false;
    state_.progress_visible = false;
    state_.stop_visible = false;
    state_.go_visible = true;
    state_.go_enabled = !files_.empty();
  } else if (running_) {
    view_.schedule_poll(POLL_INTERVAL);
  }
  view_.render(state_);
}

void Controller::stop() {
  if (!running_) return;
  cancel_ = true;
  state_.stop_enabled = false;
  state_.stop_title = std::string(text::STOPPING);
  state_.status = std::string(text::STOPPING_STATUS);
  view_.render(state_);
}

void Controller::shutdown() {
  cancel_ = true;
  wait_for_worker();
}

void Controller::wait_for_worker() {
  if (worker_.joinable()) worker_.join();
}

void Controller::open_link(std::string_view purpose) {
  if (const auto& link = link_for(purpose)) {
    view_.open_url(*link);
    return;
  }
  const Note note = coming_soon(purpose);
  view_.alert({note.headline, note.detail, {std::string(text::OK)}});
}

void Controller::show_panel(Panel panel) { view_.show_panel(panel); }

void Controller::format_chosen(int tag) {
  state_.format_index = 0;
  view_.render(state_);
  locked_option(tag);
}

void Controller::locked_option(int tag) {
  if (tag >= 0 && tag < static_cast<int>(LOCKED_FEATURES.size())) ask_locked(LOCKED_FEATURES[tag]);
}

void Controller::ask_locked(const Feature& feat) {
  const Note note = locked_message(feat);
  const int choice = view_.alert({note.headline, note.detail,
                                  {std::string(text::GET_PRODUCT), std::string(text::NOT_NOW),
                                   std::string(text::SEE_EVERYTHING)}});
  if (choice == 0) open_link(UPGRADE_PURPOSE);
  if (choice == 2) view_.show_panel(Panel::rareduvu);
}

void Controller::refresh() {
  state_.file_list = text::file_list(files_);
  state_.drop_label = text::drop_label(files_.size());
  state_.go_enabled = !files_.empty() && !running_;
  view_.render(state_);
}

}  // namespace qd::app
