// Where the time of a conversion with editable text goes: for each PDF,
// milliseconds per page spent extracting the text, settling who paints it,
// finding the rules, stripping the text and rendering the background, and
// writing the Word package with its text boxes; the last column is the whole
// against the background render of a picture-only conversion.
//
//   conversion_stages [--dpi N] [PDF...]   (default: every corpus PDF)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "engine/background.h"
#include "engine/block_layout.h"
#include "engine/docx.h"
#include "engine/extraction.h"
#include "engine/log.h"
#include "engine/ownership.h"
#include "engine/page_model.h"
#include "fonts/faces.h"
#include "pdfbackend/document.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds since t0 on the steady clock, as a double so that stages shorter than a millisecond
// still add up.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Milliseconds summed over a file's pages per stage; picture is the render and PNG of a
// picture-only conversion, kept out of the total and used only as the ratio's denominator.
struct Stages {
  double extract = 0, settle = 0, rules = 0, background = 0, package = 0, picture = 0;
  int pages = 0;
};

void print_row(const char* name, const Stages& s) {
  // At least 1, so a file with no pages prints zeros instead of dividing by zero.
  const double n = std::max(1, s.pages);
  const double total = s.extract + s.settle + s.rules + s.background + s.package;
  // Ratio is the total over the picture-only time, or 0 when that time is zero; a 300 ms total
  // against 100 ms of picture prints 3.00.
  std::printf("%-44s %5d %8.1f %8.1f %7.1f %10.1f %8.1f %8.1f %6.2f\n", name, s.pages, s.extract / n, s.settle / n,
              s.rules / n, s.background / n, s.package / n, total / n, s.picture > 0 ? total / s.picture : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  double dpi = 200;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A trailing --dpi with no value falls through and is taken as a file name.
    if (a == "--dpi" && i + 1 < argc) {
      dpi = std::stod(argv[++i]);
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) files = qd::bench::corpus_pdfs();
  const fs::path out_dir = fs::temp_directory_path() / "qd-conversion-stages";
  fs::create_directories(out_dir);

  std::printf("%-44s %5s %8s %8s %7s %10s %8s %8s %6s\n", "file (ms per page)", "pages", "extract", "settle",
              "rules", "background", "package", "total", "ratio");
  Stages all;
  for (const auto& file : files) {
    // The same file opened twice: each page is extracted from pristine, and its counterpart in
    // work is what settle_text and render_background receive.
    std::unique_ptr<qd::pdf::Document> pristine, work;
    try {
      pristine = qd::pdf::open(file.string(), qd::fonts::same_outline_face);
      work = qd::pdf::open(file.string(), qd::fonts::same_outline_face);
    } catch (const std::exception& e) {
      std::printf("%-44s skipped: %s\n", file.filename().c_str(), e.what());
      continue;
    }
    // Only pristine is checked, since both handles open the same file.
    if (pristine->needs_pass()) {
      std::printf("%-44s skipped: password-protected\n", file.filename().c_str());
      continue;
    }
    Stages s;
    std::vector<qd::engine::PageModel> pages;
    for (int i = 0; i < pristine->page_count(); ++i) {
      auto page = pristine->page(i);
      auto work_page = work->page(i);
      auto t0 = Clock::now();
      qd::engine::PageModel pm = qd::engine::extract_page(*page, qd::engine::standard_streams());
      s.extract += ms_since(t0);
      // The same scaled resolution serves the background and the picture-only render, so the ratio
      // compares equal pixel counts.
      const double page_dpi = dpi * qd::engine::detail::page_scale(pm.width, pm.height);
      // Text with no lines or with broken extraction skips settling and rules; its lines are
      // cleared so the background is rendered as for a picture-only page.
      if (!pm.lines.empty() && !qd::engine::page_extraction_is_broken(pm)) {
        t0 = Clock::now();
        qd::engine::settle_text(*page, *work_page, pm, qd::engine::standard_streams());
        s.settle += ms_since(t0);
        t0 = Clock::now();
        pm.rules = qd::engine::horizontal_rules(*page);
        s.rules += ms_since(t0);
      } else {
        pm.lines.clear();
      }
      t0 = Clock::now();
      pm.background =
          qd::engine::render_background(*work_page, page_dpi, !pm.lines.empty(), qd::engine::standard_streams()).png;
      s.background += ms_since(t0);
      // What a picture-only conversion spends on the page: its render and PNG.
      qd::pdf::RenderOptions options;
      options.dpi = page_dpi;
      t0 = Clock::now();
      (void)page->get_pixmap(options).tobytes("png");
      s.picture += ms_since(t0);
      pages.push_back(std::move(pm));
      ++s.pages;
    }
    work->close();
    pristine->close();
    const auto t0 = Clock::now();
    // The package is written once per file, and print_row spreads its time over the pages.
    qd::engine::write_docx(pages, out_dir / (file.stem().string() + ".docx"), qd::engine::standard_streams());
    s.package += ms_since(t0);
    print_row(file.filename().c_str(), s);
    all.extract += s.extract, all.settle += s.settle, all.rules += s.rules, all.background += s.background;
    all.package += s.package, all.picture += s.picture, all.pages += s.pages;
  }
  print_row("all files (per page)", all);
  // The scratch Word files exist only to be timed and are removed at the end.
  fs::remove_all(out_dir);
  return 0;
}
