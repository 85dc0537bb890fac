// How long building a page's structured text ("dict") takes, and whether it
// grows in step with the glyph count. Scans every page of the given PDFs
// (default: every corpus PDF) and times get_text("dict") on the page with the
// most glyphs, the page with the most paths, and pages spread over the range
// of glyph counts; then builds from the glyph-richest page's stream repeated
// 1, 4, 16 and 64 times.
//
//   text_model_bench [--reps N] [PDF...]
//
// The parse result is made before timing; each repetition forgets the
// page's structured text and builds it again, so only the text model is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/text_build.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct PageInfo {
  fs::path file;
  int index = -1;
  std::size_t glyphs = 0;  // image markers included: each is a stream entry
  std::size_t paths = 0;
};

template <class F>
double median_ms(int reps, F&& f) {
  std::vector<double> ms;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void print_row(const std::string& what, const PageInfo& p, std::size_t entries, std::size_t lines, double ms) {
  std::printf("| %-22s | %-14s | %4d | %8zu | %6zu | %6zu | %9.3f | %8.1f |\n", what.c_str(),
              p.file.filename().string().substr(0, 14).c_str(), p.index + 1, entries, p.paths, lines, ms,
              entries ? ms * 1e6 / static_cast<double>(entries) : 0.0);
}

std::size_t count_lines(const qd::pdf::TextPage& page) {
  std::size_t n = 0;
  for (const auto& b : page.blocks) n += b.lines.size();
  return n;
}

void time_page(const std::string& what, const PageInfo& p, int reps) {
  auto doc = qd::pdf::open(p.file.string());
  auto page = doc->page(p.index);
  page->parsed();
  std::size_t lines = 0;
  const double ms = median_ms(reps, [&] {
    page->invalidate();
    lines = count_lines(*std::get<std::shared_ptr<const qd::pdf::TextPage>>(page->get_text("dict")));
  });
  print_row(what, p, p.glyphs, lines, ms);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [reps, files] = qd::bench::parse_args(argc, argv, 9);

  std::vector<PageInfo> pages;
  for (const fs::path& file : files) {
    auto doc = qd::pdf::open(file.string());
    if (doc->needs_pass()) {
      std::fprintf(stderr, "skipped (needs a password): %s\n", file.filename().c_str());
      continue;
    }
    for (int i = 0; i < doc->page_count(); ++i) {
      const auto& parsed = doc->page(i)->parsed();
      pages.push_back(PageInfo{file, i, parsed.glyphs().size(), parsed.paths().size()});
    }
  }
  std::erase_if(pages, [](const PageInfo& p) { return p.glyphs == 0; });
  if (pages.empty()) {
    std::fprintf(stderr, "no pages with text\n");
    return 1;
  }
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.glyphs < b.glyphs; });
  const PageInfo wordiest = pages.back();
  const PageInfo busiest = *std::max_element(pages.begin(), pages.end(),
                                             [](const auto& a, const auto& b) { return a.paths < b.paths; });

  std::printf("%zu pages with text; median of %d builds each\n\n", pages.size(), reps);
  std::printf("| %-22s | %-14s | %4s | %8s | %6s | %6s | %9s | %8s |\n", "page", "file", "page", "glyphs", "paths",
              "lines", "median ms", "ns/glyph");
  std::printf("%s\n",
              "|------------------------|----------------|------|----------|--------|--------|-----------|----------|");
  time_page("most glyphs", wordiest, reps);
  time_page("most paths", busiest, reps);
  for (int q : {10, 25, 50, 75, 90}) {
    const PageInfo& p = pages[(pages.size() - 1) * static_cast<std::size_t>(q) / 100];
    time_page("glyph count, " + std::to_string(q) + "th pct", p, reps);
  }

  // The same stream several times over: a page as long as no real one.
  auto doc = qd::pdf::open(wordiest.file.string());
  auto page = doc->page(wordiest.index);
  const auto& parsed = page->parsed();
  const auto [w, h] = page->unrotated();
  for (int times : {1, 4, 16, 64}) {
    std::vector<qd::pdf::GlyphEntry> stream;
    stream.reserve(parsed.glyphs().size() * static_cast<std::size_t>(times));
    for (int t = 0; t < times; ++t) stream.insert(stream.end(), parsed.glyphs().begin(), parsed.glyphs().end());
    std::size_t lines = 0;
    const double ms = median_ms(
        reps, [&] { lines = count_lines(qd::pdf::detail::build_text(stream, parsed.runs, w, h, false)); });
    print_row("most glyphs x" + std::to_string(times), wordiest, stream.size(), lines, ms);
  }
  return 0;
}
