#pragma once
// Converting one PDF into one Word file, and the page-range grammar the front end
// checks before a batch starts.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_model.h"

namespace qd::pdf {
class Document;
}

namespace qd::engine {

// The caller asked the conversion to stop; `done` pages were finished before that.
class Cancelled : public std::runtime_error {
 public:
  explicit Cancelled(int done);
  int done() const { return done_; }

 private:
  int done_;
};

// The PDF cannot be opened without a password.
class EncryptedPDF : public std::runtime_error {
 public:
  explicit EncryptedPDF(const std::string& file_name);
};

// A page range the user typed is not a range, or selects no page.
class PageRangeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr int MAX_TEXT_LINES_PER_PAGE = 6000;
inline constexpr double DEFAULT_DPI = 200.0;

using CancelCallback = std::function<bool()>;

// Converts pdf_path and returns the path of the written .docx (outdir / stem + ".docx").
// A .docx already there is replaced, unless it is read-only: then nothing is
// read or written and std::runtime_error says so.
std::filesystem::path convert(const std::filesystem::path& pdf_path, const std::filesystem::path& outdir,
                              double dpi = DEFAULT_DPI, const std::optional<std::string>& pages_spec = std::nullopt,
                              const CancelCallback& should_cancel = {});

// The 0-based page indexes a range such as "1,3-5" selects among `total` pages,
// ascending and without duplicates.
std::vector<int> parse_pages(std::string_view spec, long long total);

// The output file convert writes for pdf_path into outdir.
std::filesystem::path output_path(const std::filesystem::path& pdf_path, const std::filesystem::path& outdir);

// Outputs of one batch, so that a second input writing the same Word file
// (a/x.pdf and b/x.pdf into one folder) is refused instead of overwriting the
// first one's file.
class BatchOutputs {
 public:
  // The input that already claimed `out` in this batch, if any; otherwise
  // claims it for `pdf`.
  std::optional<std::filesystem::path> claim(const std::filesystem::path& out, const std::filesystem::path& pdf);

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> claimed_;  // output, input
};

// The line a refused duplicate gets: "its Word file OUT is written by FIRST in this batch".
std::string duplicate_output_reason(const std::filesystem::path& out, const std::filesystem::path& first);

namespace detail {

// The page loop: one finished page model per selected page, in page order.
std::vector<PageModel> read_pages(qd::pdf::Document& doc, qd::pdf::Document& work,
                                  const std::filesystem::path& pdf_path, double dpi,
                                  const std::optional<std::string>& pages_spec,
                                  const CancelCallback& should_cancel);

}  // namespace detail
}  // namespace qd::engine
