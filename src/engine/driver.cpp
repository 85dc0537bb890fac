#include "engine/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <system_error>
#include <tuple>

#include "engine/background.h"
#include "engine/block_layout.h"
#include "engine/form_text.h"
#include "engine/displayed_model.h"
#include "engine/docx.h"
#include "engine/extraction.h"
#include "engine/font_identification.h"
#include "engine/log.h"
#include "engine/office_fonts.h"
#include "engine/ownership.h"
#include "engine/scan_text.h"
#include "engine/text_trust.h"
#include "engine/type3_sizes.h"
#include "fonts/faces.h"
#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"

namespace qd::engine {

namespace fs = std::filesystem;

Cancelled::Cancelled(int done)
    : std::runtime_error("stopped after " + std::to_string(done) + " page(s)"), done_(done) {}

EncryptedPDF::EncryptedPDF(const std::string& file_name)
    : std::runtime_error(file_name +
                         " is password-protected. Remove the password first (for example open it in a PDF "
                         "viewer and save a copy without one), then convert that copy.") {}

fs::path output_path(const fs::path& pdf_path, const fs::path& outdir) {
  return outdir / (pdf_path.stem().string() + ".docx");
}

std::optional<fs::path> BatchOutputs::claim(const fs::path& out, const fs::path& pdf) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(fs::absolute(out, ec), ec);
  if (ec) key = out.lexically_normal();
  for (const auto& [claimed, first] : claimed_) {
    if (claimed == key) return first;
  }
  claimed_.emplace_back(std::move(key), pdf);
  return std::nullopt;
}

std::string duplicate_output_reason(const fs::path& out, const fs::path& first) {
  return "not converted: its Word file " + out.string() + " is written by " + first.string() + " in this batch";
}

namespace {

// Closes a document on every way out of a scope, so the work copy and the
// pristine copy go in the stated order whatever the page loop throws.
struct ClosingDocument {
  std::unique_ptr<qd::pdf::Document> doc;
  ~ClosingDocument() {
    if (doc) doc->close();
  }
};

const char* page_kind(const PageModel& pm) {
  if (pm.is_raster_only()) return "raster";
  if (pm.is_vector_heavy()) return "vector-heavy";
  return "text/graphics";
}

// The whole displayed page, text included. A page larger than Word allows is
// written shrunk, so it is rendered at the resolution it will have on the written
// page: a poster then costs what a normal page costs, not hundreds of megabytes.
std::vector<std::uint8_t> picture_of(qd::pdf::Page& page, const PageModel& pm, double dpi) {
  const double scale = detail::page_scale(pm.width, pm.height);
  qd::pdf::RenderOptions options;
  options.dpi = dpi * scale;
  return page.get_pixmap(options).tobytes("png");
}

// What the renderer drew otherwise than the file in the page's picture, the
// last render of that page.
void log_render_problems(const qd::pdf::Page& page, const LogSink& log) {
  for (const std::string& problem : page.render_problems()) log.warning(page_warning(page.number() + 1, problem));
}

// Lines whose text the strip could not take off the picture stay in it, and
// are not written again on top of it.
void drop_lines_left_in_the_artwork(qd::pdf::Page& pristine, qd::pdf::Page& work, PageModel& pm,
                                    const LogSink& log) {
  const std::vector<LinePtr> stuck = unchanged_lines(pristine, work, pm.lines, log);
  if (stuck.empty()) return;
  std::erase_if(pm.lines, [&](const LinePtr& line) { return std::ranges::find(stuck, line) != stuck.end(); });
  log.warning(page_warning(pm.number, std::to_string(stuck.size()) +
                                          " run(s) are part of the artwork and stay in the background - "
                                          "visible but not editable"));
}

// Identification only improves the look of some runs; a failure leaves them
// to the fallback faces rather than stopping the conversion.
std::map<int, IdentifiedFaces> identified_fonts(qd::pdf::Document& doc, const std::vector<int>& selection,
                                                bool announce, const LogSink& log) {
  DocumentFaces found;
  try {
    found = identify_document_fonts(doc, selection);
  } catch (const std::exception& exc) {
    if (announce) log.warning(std::string("    ! font identification skipped: ") + exc.what());
  }
  const IdentifiedFamilies& families = found.families;
  if (families.empty() || !announce) return std::move(found.pages);
  std::string entries;
  for (const auto& [family, styles] : families) {
    if (!entries.empty()) entries += "; ";
    entries += family + " (";
    for (std::size_t i = 0; i < styles.size(); ++i) entries += (i ? ", " : "") + styles[i];
    entries += ")";
  }
  log.progress("    unnamed fonts identified by glyph shape: " + entries);
  return std::move(found.pages);
}

// A font is judged on all the pages converted: an Arabic font coded as
// itself may show only ASCII-looking codes on one page and betray itself on
// the next. An unreadable page leaves the judgement to the others.
std::vector<std::string>
fonts_without_meaning(qd::pdf::Document &doc,
                      const std::vector<int> &selection) {
  FontTallies tallies;
  for (const int index : selection) {
    try {
      tally_fonts(*doc[index]->text_page(qd::pdf::TextDetail::characters), tallies);
    } catch (const std::exception &) {
      // No text to judge by; the page's own conversion warns that it is unreadable.
    }
  }
  return unreadable_fonts(tallies);
}

UntrustedText untrusted_on(qd::pdf::Page &page,
                           const std::vector<std::string> &unreadable) {
  try {
    return untrusted_text(*page.text_page(qd::pdf::TextDetail::characters), unreadable);
  } catch (const std::exception &) {
    // No text read, so none to distrust: extract_page read the same text first.
    return {};
  }
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (const auto &name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

// One selected page read, settled and rendered; throws when the page cannot
// be loaded or read at all.
PageModel read_page(qd::pdf::Document& doc, qd::pdf::Document& work, int pno, int total, double dpi,
                    const detail::PreparedDocument& prepared, const ScanOptions& scans, const LogSink& log) {
  auto page = doc[pno];
  PageModel pm = extract_page(*page, log);
  if (const auto found = prepared.identified.find(pno + 1); found != prepared.identified.end()) {
    pm.identified = found->second;
  }
  const std::vector<std::string>& unreadable = prepared.unreadable_fonts;
  const std::string page_no = std::to_string(pno + 1);
  log.progress("    page " + page_no + "/" + std::to_string(total) + " [" + page_kind(pm) + "] " +
               std::to_string(pm.lines.size()) + " lines, " + std::to_string(pm.n_vector) + " paths, " +
               std::to_string(pm.n_images) + " images");
  for (const std::string& warning : detail::read_problem_warnings(*page)) log.warning(warning);
  auto work_page = work[pno];
  const UntrustedText untrusted = untrusted_on(*page, unreadable);
  if (untrusted.untrusted_chars > 0 &&
      untrusted.untrusted_chars >= UNTRUSTED_PAGE_SHARE * untrusted.chars) {
    log.progress("    page " + page_no +
                 ": the text layer does not say what its glyphs show (" +
                 std::to_string(untrusted.untrusted_chars) + " of " +
                 std::to_string(untrusted.chars) + " characters untrusted" +
                 (untrusted.fonts.empty()
                      ? std::string()
                      : " in font(s) " + joined(untrusted.fonts)) +
                 ") - keeping the page as a picture");
    pm.lines.clear();
    pm.picture_only = true;
  } else if (!pm.lines.empty()) {
    if (const int dropped = drop_untrusted_spans(pm, untrusted)) {
      log.progress("    page " + page_no + ": " + std::to_string(dropped) +
                   " line(s) hold text that does not say what its glyphs "
                   "show - left in the picture, not editable");
    }
    // Judged on what is left: the glyphs no map tells were taken off with
    // their spans, and stay in the picture.
    if (const int broken = page_extraction_is_broken(pm)) {
      log.progress("    page " + page_no + ": the text layer is unreliable (" + std::to_string(broken) +
                   " bad character junctions) - keeping the page as a picture");
      pm.lines.clear();
      pm.picture_only = true;
    }
  }
  if (!pm.lines.empty() && !pm.picture_only) {
    if (const int resized = resize_type3_spans(pm)) {
      log.progress("    page " + page_no + ": " + std::to_string(resized) +
                   " Type 3 span(s) sized by the face their glyphs were identified as");
    }
    settle_text(*page, *work_page, pm, log);
    pm.rules = horizontal_rules(*page);
    if (pm.lines.size() > static_cast<std::size_t>(MAX_TEXT_LINES_PER_PAGE)) {
      pm.picture_only = true;
      log.warning(page_warning(pno + 1, std::to_string(pm.lines.size()) + " text lines exceeds the " +
                                            std::to_string(MAX_TEXT_LINES_PER_PAGE) +
                                            "-line budget - leaving this page flat so nothing is dropped"));
    }
  }
  if (!pm.picture_only) {
    // After the text was settled: field values are not in the page's content,
    // so nothing there paints them but the widgets hidden here.
    if (const int fields = add_form_field_lines(*work_page, pm)) {
      log.progress("    page " + page_no + ": " + std::to_string(fields) + " line(s) of filled form fields");
    }
  }
  if (!pm.lines.empty() && !pm.picture_only) {
    // The text becomes editable, so the picture behind it must not show it.
    auto [png, clean] = render_background(*work_page, dpi * detail::page_scale(pm.width, pm.height), true, log);
    pm.background = with_untrusted_ink(
        *page, *work_page, untrusted, pm.lines,
        dpi * detail::page_scale(pm.width, pm.height), std::move(png), log);
    if (!clean) drop_lines_left_in_the_artwork(*page, *work_page, pm, log);
    log_render_problems(*work_page, log);
  } else {
    pm.background = picture_of(*page, pm, dpi);
    log_render_problems(*page, log);
  }
  // Everything above works in the page as drawn; the Word page is the page
  // as shown.
  turn_to_displayed(pm, *page);
  // Recognised on the page as shown, so its words land where the picture shows them.
  if (scans.editable && is_scanned(pm, image_cover(*page, log))) {
    make_scan_editable(*page, pm, dpi * detail::page_scale(pm.width, pm.height), scans, log);
  }
  return pm;
}

}  // namespace

namespace detail {

std::vector<int> selected_pages(qd::pdf::Document& doc, const fs::path& pdf_path,
                                const std::optional<std::string>& page_range, bool announce, const LogSink& log) {
  const int total = doc.page_count();
  std::vector<int> selection;
  if (page_range && !page_range->empty()) {
    selection = parse_pages(*page_range, total);
  } else {
    for (int i = 0; i < total; ++i) selection.push_back(i);
  }
  if (announce) {
    log.progress("  " + pdf_path.filename().string() + ": " + std::to_string(total) + " page(s), converting " +
                 std::to_string(selection.size()));
  }
  if (selection.empty()) throw PageRangeError("no pages in that range");
  return selection;
}

PreparedDocument prepare_document(qd::pdf::Document& doc, const std::vector<int>& selection, bool announce,
                                  const LogSink& log) {
  PreparedDocument prepared;
  prepared.identified = identified_fonts(doc, selection, announce, log);
  prepared.unreadable_fonts = fonts_without_meaning(doc, selection);
  return prepared;
}

PageSlice read_slice(qd::pdf::Document& doc, qd::pdf::Document& work, const std::vector<int>& selection,
                     std::size_t begin, std::size_t end, double dpi, const PreparedDocument& prepared,
                     const CancelCallback& should_cancel, const LogSink& log, const ScanOptions& scans) {
  const int total = doc.page_count();
  PageSlice slice;
  slice.pages.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const int pno = selection[i];
    if (should_cancel && should_cancel()) throw Cancelled(static_cast<int>(i - begin));
    try {
      slice.pages.push_back(read_page(doc, work, pno, total, dpi, prepared, scans, log));
      slice.unreadable.push_back(false);
    } catch (const std::exception& e) {
      // One bad page costs that page only: the others are still written.
      if (slice.first_error.empty()) slice.first_error = e.what();
      log.warning(page_warning(pno + 1, std::string(e.what()) + " - written as a blank page"));
      PageModel blank;
      blank.number = pno + 1;
      blank.picture_only = true;
      // Its own size when its dictionary tells it; else the page before it's.
      if (const auto size = doc.page_size(pno)) std::tie(blank.width, blank.height) = *size;
      slice.pages.push_back(std::move(blank));
      slice.unreadable.push_back(true);
    }
  }
  return slice;
}

std::vector<std::string> read_problem_warnings(qd::pdf::Page& page) {
  std::vector<std::string> lines;
  for (const std::string& problem : page.parsed().problems()) lines.push_back(page_warning(page.number() + 1, problem));
  return lines;
}

std::vector<PageModel> join_slices(std::vector<PageSlice> slices) {
  std::vector<PageModel> result;
  // A page that cannot be read is written blank at the size of the page
  // before it (US Letter before any), which may have been read in another slice.
  std::pair<double, double> last_size{612.0, 792.0};
  std::size_t unreadable_pages = 0;
  std::string first_error;
  for (PageSlice& slice : slices) {
    if (slice.unreadable.size() != slice.pages.size()) throw std::logic_error("a page slice lost its page marks");
    for (std::size_t i = 0; i < slice.pages.size(); ++i) {
      PageModel& page = slice.pages[i];
      if (slice.unreadable[i]) {
        ++unreadable_pages;
        if (!(page.width > 0.0 && page.height > 0.0)) std::tie(page.width, page.height) = last_size;
      } else {
        last_size = {page.width, page.height};
      }
      result.push_back(std::move(page));
    }
    if (first_error.empty()) first_error = slice.first_error;
  }
  if (unreadable_pages == result.size()) throw std::runtime_error(first_error);
  return result;
}

std::vector<PageModel> read_pages(qd::pdf::Document& doc, qd::pdf::Document& work, const fs::path& pdf_path,
                                  double dpi, const std::optional<std::string>& page_range,
                                  const CancelCallback& should_cancel, const LogSink& log, const ScanOptions& scans) {
  const std::vector<int> selection = selected_pages(doc, pdf_path, page_range, true, log);
  const PreparedDocument prepared = prepare_document(doc, selection, true, log);
  std::vector<PageSlice> whole;
  whole.push_back(read_slice(doc, work, selection, 0, selection.size(), dpi, prepared, should_cancel, log, scans));
  return join_slices(std::move(whole));
}

}  // namespace detail

void check_replaceable(const fs::path& out) {
  std::error_code ec;
  const fs::file_status status = fs::status(out, ec);
  constexpr auto WRITE = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (!ec && fs::exists(status) && (status.permissions() & WRITE) == fs::perms::none) {
    throw std::runtime_error(out.string() + " exists and is read-only - not replaced");
  }
}

// The PDF's own date stands for the Word file's: the same PDF converted
// again, in one process or in several, gives the same bytes.
std::time_t document_date(const fs::path& pdf_path) {
  struct stat info {};
  if (::stat(pdf_path.c_str(), &info) != 0) return 0;
  return info.st_mtime;
}

fs::path write_pages(const std::vector<PageModel>& pages, const fs::path& pdf_path, const fs::path& outdir,
                     const LogSink& log) {
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (ec) throw std::runtime_error("cannot create the output folder " + outdir.string() + ": " + ec.message());
  const fs::path out = output_path(pdf_path, outdir);
  write_docx(pages, out, log, document_date(pdf_path));
  return out;
}

Converted convert_document(const fs::path& pdf_path, const fs::path& outdir, double dpi,
                           const std::optional<std::string>& page_range, const CancelCallback& should_cancel,
                           const ScanOptions& scans, const LogSink& log) {
  // A Word file someone made read-only is theirs to keep: refused before any
  // page is read, not replaced after.
  check_replaceable(output_path(pdf_path, outdir));
  std::vector<PageModel> pages;
  {
    ClosingDocument doc{qd::pdf::open(pdf_path.string(), qd::fonts::same_outline_face)};
    if (doc.doc->needs_pass()) throw EncryptedPDF(pdf_path.filename().string());
    ClosingDocument work{qd::pdf::open(pdf_path.string(), qd::fonts::same_outline_face)};
    // Declared after doc, so it is closed first.
    pages = detail::read_pages(*doc.doc, *work.doc, pdf_path, dpi, page_range, should_cancel, log, scans);
  }
  const int count = static_cast<int>(pages.size());
  return {write_pages(pages, pdf_path, outdir, log), count};
}

fs::path convert(const fs::path& pdf_path, const fs::path& outdir, double dpi,
                 const std::optional<std::string>& page_range, const CancelCallback& should_cancel,
                 const LogSink& log) {
  return convert_document(pdf_path, outdir, dpi, page_range, should_cancel, {}, log).docx;
}

SlicedPages read_page_slice(const fs::path& pdf_path, double dpi, const std::optional<std::string>& page_range,
                            int index, int count, const CancelCallback& should_cancel, const ScanOptions& scans,
                            const LogSink& log) {
  if (count < 1 || index < 0 || index >= count) throw std::invalid_argument("no such slice of the pages");
  ClosingDocument doc{qd::pdf::open(pdf_path.string(), qd::fonts::same_outline_face)};
  if (doc.doc->needs_pass()) throw EncryptedPDF(pdf_path.filename().string());
  ClosingDocument work{qd::pdf::open(pdf_path.string(), qd::fonts::same_outline_face)};
  // Every slice settles the document's fonts on the whole selection, exactly
  // as one conversion of the whole file does; only the first one says so.
  const bool first = index == 0;
  const std::vector<int> selection = detail::selected_pages(*doc.doc, pdf_path, page_range, first, log);
  const detail::PreparedDocument prepared = detail::prepare_document(*doc.doc, selection, first, log);
  const auto bound = [&](int k) { return selection.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(count); };
  SlicedPages result;
  result.slice = detail::read_slice(*doc.doc, *work.doc, selection, bound(index), bound(index + 1), dpi, prepared,
                                    should_cancel, log, scans);
  return result;
}

Converted join_page_slices(std::vector<SlicedPages> slices, const fs::path& pdf_path, const fs::path& outdir,
                           const LogSink& log) {
  check_replaceable(output_path(pdf_path, outdir));
  std::vector<detail::PageSlice> pages;
  for (SlicedPages& sliced : slices) pages.push_back(std::move(sliced.slice));
  std::vector<PageModel> joined = detail::join_slices(std::move(pages));
  const int count = static_cast<int>(joined.size());
  return {write_pages(joined, pdf_path, outdir, log), count};
}

}  // namespace qd::engine
