// Converts arbitrary bytes as a PDF the way the program does: the file read
// from disk twice (pristine and work copy), the document's fonts judged, the
// first pages extracted, settled against the renderer and rendered at a low
// resolution, then written as a Word file and that file checked.
//
// A document the converter refuses as a whole (not a PDF, no pages, a
// password) is fine. Once pages were read, writing them must not fail: the
// reader promised a model for every page, readable or not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sanitizer_defaults.h"
#include "written_docx.h"
#include "engine/docx.h"
#include "engine/driver.h"
#include "engine/office_fonts.h"
#include "fonts/faces.h"
#include "pdfbackend/document.h"

namespace {

namespace fs = std::filesystem;

// Enough pages to meet page-to-page state (fonts judged on the selection, a
// blank page sized by the one before it); a longer file gives nothing new.
constexpr const char* PAGES = "1-4";
// Rendering costs with the square of the resolution, and the ownership and
// background code runs the same at any.
constexpr double DPI = 24.0;

fs::path work_dir;

struct ClosingDocument {
  std::unique_ptr<qd::pdf::Document> doc;
  ~ClosingDocument() {
    if (doc) doc->close();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/qd-pipeline-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::abort();
  }
  work_dir = pattern;
  // The font identification keeps a cache of the installed faces' features;
  // one shared by all runs, and not the user's.
  setenv("XDG_CACHE_HOME", "/tmp/qd-pipeline-fuzz-cache", 0);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path pdf = work_dir / "input.pdf";
  const fs::path docx = qd::engine::output_path(pdf, work_dir);
  {
    std::ofstream out(pdf, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ec;
  fs::remove(docx, ec);

  // The steps of qd::engine::convert_document, split where a refusal of the
  // whole document ends and where writing begins.
  std::vector<qd::engine::PageModel> pages;
  try {
    ClosingDocument doc{qd::pdf::open(pdf.string(), qd::fonts::same_outline_face)};
    if (doc.doc->needs_pass()) return 0;
    ClosingDocument work{qd::pdf::open(pdf.string(), qd::fonts::same_outline_face)};
    pages = qd::engine::detail::read_pages(*doc.doc, *work.doc, pdf, DPI, PAGES, {}, qd::engine::standard_streams());
  } catch (const qd::engine::PageRangeError&) {
    return 0;  // no pages
  } catch (const std::logic_error& e) {
    // A slip of our own code, not something the file said.
    qd::fuzz::fail(std::string("the document was refused for a logic error: ") + e.what());
  } catch (const std::exception&) {
    return 0;
  }
  try {
    qd::engine::write_docx(pages, docx, qd::engine::standard_streams(), 0);
  } catch (const std::exception& e) {
    qd::fuzz::fail(std::string("pages were read but not written: ") + e.what());
  }
  qd::fuzz::check_docx(docx);
  return 0;
}
