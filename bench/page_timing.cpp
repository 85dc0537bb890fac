// Where the time of a picture-only conversion goes: for each PDF, milliseconds per
// page spent rendering, encoding the PNG and writing the Word package, and the
// ratio of the whole to the render alone. With --out the Word files are kept:
// each page's picture alone, as the converter renders it, which is the control
// the converted files' layout is compared against (bench/picture_control.sh).
//
//   page_timing [--dpi N] [--max-pages N] [--out DIR] [PDF...]   (default: every corpus PDF)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "engine/docx.h"
#include "engine/log.h"
#include "engine/page_model.h"
#include "pdfbackend/document.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  double dpi = 200;
  int max_pages = 1 << 30;
  fs::path kept;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dpi" && i + 1 < argc) {
      dpi = std::stod(argv[++i]);
    } else if (a == "--max-pages" && i + 1 < argc) {
      max_pages = std::stoi(argv[++i]);
    } else if (a == "--out" && i + 1 < argc) {
      kept = argv[++i];
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) {
    files = qd::bench::corpus_pdfs();
  }
  const fs::path out_dir = kept.empty() ? fs::temp_directory_path() / "qd-page-timing" : kept;
  fs::create_directories(out_dir);

  std::printf("%-52s %5s %9s %9s %9s %9s %7s %9s\n", "file", "pages", "render", "png", "package", "total",
              "ratio", "MB/page");
  double sum_render = 0, sum_png = 0, sum_pkg = 0;
  int sum_pages = 0;
  for (const auto& file : files) {
    std::unique_ptr<qd::pdf::Document> doc;
    try {
      doc = qd::pdf::open(file.string());
    } catch (const std::exception& e) {
      std::printf("%-52s skipped: %s\n", file.filename().c_str(), e.what());
      continue;
    }
    if (doc->needs_pass()) {
      std::printf("%-52s skipped: password-protected\n", file.filename().c_str());
      continue;
    }
    std::vector<qd::engine::PageModel> pages;
    double render = 0, png = 0;
    std::size_t bytes = 0;
    const int n = std::min(doc->page_count(), max_pages);
    for (int i = 0; i < n; ++i) {
      auto page = doc->page(i);
      qd::engine::PageModel pm;
      pm.number = i + 1;
      pm.width = page->rect().width();
      pm.height = page->rect().height();
      qd::pdf::RenderOptions options;
      options.dpi = dpi * qd::engine::detail::page_scale(pm.width, pm.height);
      auto t0 = Clock::now();
      qd::pdf::Pixmap pix = page->get_pixmap(options);
      render += ms_since(t0);
      t0 = Clock::now();
      pm.background = pix.tobytes("png");
      png += ms_since(t0);
      bytes += pm.background->size();
      pages.push_back(std::move(pm));
    }
    doc->close();
    auto t0 = Clock::now();
    qd::engine::write_docx(pages, out_dir / (file.stem().string() + ".docx"), qd::engine::standard_streams());
    const double pkg = ms_since(t0);
    const double total = render + png + pkg;
    std::printf("%-52s %5d %9.1f %9.1f %9.1f %9.1f %7.2f %9.2f\n", file.filename().c_str(), n, render / n, png / n,
                pkg / n, total / n, total / render, static_cast<double>(bytes) / n / 1e6);
    sum_render += render;
    sum_png += png;
    sum_pkg += pkg;
    sum_pages += n;
  }
  if (sum_pages > 0) {
    const double total = sum_render + sum_png + sum_pkg;
    std::printf("%-52s %5d %9.1f %9.1f %9.1f %9.1f %7.2f\n", "all files (per page)", sum_pages,
                sum_render / sum_pages, sum_png / sum_pages, sum_pkg / sum_pages, total / sum_pages,
                total / sum_render);
  }
  if (kept.empty()) fs::remove_all(out_dir);
  return 0;
}
