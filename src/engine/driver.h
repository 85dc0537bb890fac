#pragma once
// Converting one PDF into one Word file, and the page-range grammar the front end
// checks before a batch starts.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "engine/page_model.h"
#include "engine/scan_options.h"

namespace qd::pdf {
class Document;
class Page;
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

// What one conversion wrote: the Word file and its number of pages.
struct Converted {
  std::filesystem::path docx;
  int pages = 0;
};

// Converts pdf_path into outdir / stem + ".docx". The Word file is dated by
// the PDF's modification time, so converting one PDF again gives the same bytes.
// A .docx already there is replaced, unless it is read-only: then nothing is
// read or written and std::runtime_error says so.
//
// A conversion keeps its state to itself (what it judged of the document's
// fonts travels with its pages), so conversions one after another in one
// process do not affect each other; the process-wide caches (installed faces,
// rendered glyphs, resolved names) only remember what does not change while
// the program runs. Not for two threads at once: the rendering library is not
// thread-safe, which is why batches run files in separate processes.
//
// Progress and warnings go to `log` as the conversion goes.
//
// Throws EncryptedPDF for a password-protected file, PageRangeError for a
// range that selects nothing, Cancelled when should_cancel said so,
// qd::pdf::OpenError when the file is no PDF it can open, and
// std::runtime_error when no page could be read or the Word file cannot be
// written (no partial file is left).
Converted convert_document(const std::filesystem::path& pdf_path, const std::filesystem::path& outdir,
                           double dpi = DEFAULT_DPI, const std::optional<std::string>& page_range = std::nullopt,
                           const CancelCallback& should_cancel = {}, const ScanOptions& scans = {},
                           const LogSink& log = standard_streams());

// Converts pdf_path and returns the path of the written .docx (outdir / stem + ".docx").
// A .docx already there is replaced, unless it is read-only: then nothing is
// read or written and std::runtime_error says so.
std::filesystem::path convert(const std::filesystem::path& pdf_path, const std::filesystem::path& outdir,
                              double dpi = DEFAULT_DPI, const std::optional<std::string>& page_range = std::nullopt,
                              const CancelCallback& should_cancel = {}, const LogSink& log = standard_streams());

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

// Throws std::runtime_error when `out` exists and is read-only.
void check_replaceable(const std::filesystem::path& out);

namespace detail {

// Some consecutive pages of a selection, read; a page that could not be read
// is a blank model marked in `unreadable`, sized only when the slices are joined.
struct PageSlice {
  std::vector<PageModel> pages;
  std::vector<bool> unreadable;
  std::string first_error;  // of the slice's first unreadable page
};

}  // namespace detail

// One share of a file's pages read apart from the others (in another process);
// each page carries the faces identified for it, which the writer needs.
struct SlicedPages {
  detail::PageSlice slice;
};

// Share `index` of `count` equal shares of the selected pages, read exactly as
// a conversion of the whole selection reads them: the document's fonts are
// judged on the whole selection first.
SlicedPages read_page_slice(const std::filesystem::path& pdf_path, double dpi,
                            const std::optional<std::string>& page_range, int index, int count,
                            const CancelCallback& should_cancel = {}, const ScanOptions& scans = {},
                            const LogSink& log = standard_streams());

// Writes the shares, in order, as the Word file of pdf_path in outdir, as
// convert_document would have written it; fails like it when no page could be read.
Converted join_page_slices(std::vector<SlicedPages> slices, const std::filesystem::path& pdf_path,
                           const std::filesystem::path& outdir, const LogSink& log = standard_streams());

namespace detail {

// The selected 0-based page indexes; logs the file's page count when `announce`.
std::vector<int> selected_pages(qd::pdf::Document& doc, const std::filesystem::path& pdf_path,
                                const std::optional<std::string>& page_range, bool announce, const LogSink& log);

// The document-wide judgements made before the page loop, on the whole selection.
struct PreparedDocument {
  std::vector<std::string> unreadable_fonts;  // fonts whose codes carry no meaning
  std::map<int, IdentifiedFaces> identified;  // faces found by glyph shape, by 1-based page
};
PreparedDocument prepare_document(qd::pdf::Document& doc, const std::vector<int>& selection, bool announce,
                                  const LogSink& log);

// The selected pages [begin, end) read in order; each page takes its
// identified faces from `prepared`.
PageSlice read_slice(qd::pdf::Document& doc, qd::pdf::Document& work, const std::vector<int>& selection,
                     std::size_t begin, std::size_t end, double dpi, const PreparedDocument& prepared,
                     const CancelCallback& should_cancel, const LogSink& log, const ScanOptions& scans = {});

// The slices' pages in order, unreadable ones sized like the page before
// them; throws the first page's error when no page could be read.
std::vector<PageModel> join_slices(std::vector<PageSlice> slices);

// What the PDF layer could not read on the page and read around (a font part
// defaulted, a content stream lost), as the page's warning lines; read_slice
// logs them with the page.
std::vector<std::string> read_problem_warnings(qd::pdf::Page& page);

// The page loop: one finished page model per selected page, in page order.
std::vector<PageModel> read_pages(qd::pdf::Document& doc, qd::pdf::Document& work,
                                  const std::filesystem::path& pdf_path, double dpi,
                                  const std::optional<std::string>& page_range,
                                  const CancelCallback& should_cancel, const LogSink& log,
                                  const ScanOptions& scans = {});

}  // namespace detail
}  // namespace qd::engine
