// How long interpreting one page's content takes, and whether it grows in step
// with the content. Scans every page of the given PDFs (default: every corpus
// PDF) for the one with the most content bytes, the one drawing the most paths
// and the one showing the most glyphs, times their interpretation, then times
// a made-up page whose content is the longest page's content repeated 1, 4
// and 16 times.
//
//   interpret_bench [--reps N] [PDF...]
//
// Each repetition calls the uncached entry point, so each one really runs the
// interpreter; the document (its parser, fonts and font table) stays open, so
// the first repetition also pays for loading the fonts and is shown apart.
// Content bytes are the page's own content streams, decoded; forms drawn by
// the page are not counted in them, though their time is.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "corpus_files.h"
#include "pdfbackend/document.h"
#include "pdfbackend/interpreter.h"
#include "pdfbackend/parser_pages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The page's content streams, decoded and joined as the interpreter reads them.
std::string content_of(const qd::pdf::ParserPage& page) {
  std::string out;
  for (auto& s : page.content_streams()) {
    if (!s.isStream()) continue;
    try {
      auto buffer = s.getStreamData(qpdf_dl_generalized);
      out.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
      out += '\n';
    } catch (const std::exception&) {
    }
  }
  return out;
}

struct Timing {
  double first_ms = 0;   // fonts loaded during this one
  double median_ms = 0;  // of the others
  std::size_t glyphs = 0;
  std::size_t paths = 0;
};

Timing time_page(qd::pdf::Document& doc, int index, int reps) {
  const auto box = doc.page(index)->box();
  std::vector<double> ms;
  Timing t;
  for (int r = 0; r < reps + 1; ++r) {
    const auto t0 = Clock::now();
    auto parsed = qd::pdf::detail::interpret_page(doc.parser_state(), index, box);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (r == 0) {
      t.first_ms = elapsed;
      t.glyphs = parsed->glyphs.size();
      t.paths = parsed->paths.size();
    } else {
      ms.push_back(elapsed);
    }
  }
  std::sort(ms.begin(), ms.end());
  t.median_ms = ms[ms.size() / 2];
  return t;
}

struct PageInfo {
  fs::path file;
  int index = -1;
  std::size_t bytes = 0;
  std::size_t paths = 0;
  std::size_t glyphs = 0;
};

// The file with one page's content replaced by that content repeated, each
// copy in its own q/Q so that the graphics state starts over.
std::vector<std::uint8_t> repeated_page(const fs::path& file, int index, const std::string& content, int times) {
  QPDF q;
  q.processFile(file.string().c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  std::string body;
  body.reserve((content.size() + 6) * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) body += "q\n" + content + "\nQ\n";
  QPDFObjectHandle page = pages.at(static_cast<std::size_t>(index)).getObjectHandle();
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, body));
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

void print_row(const char* what, const PageInfo& p, std::size_t bytes, const Timing& t) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("| %-20s | %-14s | %4d | %10zu | %7zu | %6zu | %9.1f | %9.1f | %8.0f |\n", what,
              p.file.filename().string().substr(0, 14).c_str(), p.index + 1, bytes, t.glyphs, t.paths, t.first_ms,
              t.median_ms, mb > 0 ? t.median_ms / mb : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [reps, files] = qd::bench::parse_args(argc, argv, 5);

  PageInfo longest, busiest, wordiest;
  std::size_t scanned = 0;
  for (const fs::path& file : files) {
    auto doc = qd::pdf::open(file.string());
    if (doc->needs_pass()) {
      std::fprintf(stderr, "skipped (needs a password): %s\n", file.filename().c_str());
      continue;
    }
    const auto& pages = doc->parser_pages();
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
      const std::size_t bytes = content_of(pages[static_cast<std::size_t>(i)]).size();
      const auto& parsed = doc->page(i)->parsed();
      const PageInfo here{file, i, bytes, parsed.paths().size(), parsed.glyphs().size()};
      if (here.bytes > longest.bytes) longest = here;
      if (here.paths > busiest.paths) busiest = here;
      if (here.glyphs > wordiest.glyphs) wordiest = here;
      ++scanned;
    }
  }
  if (longest.index < 0) {
    std::fprintf(stderr, "no pages\n");
    return 1;
  }
  std::printf("%zu pages scanned; %d timed repetitions each, parse cache bypassed\n\n", scanned, reps);
  std::printf("| %-20s | %-14s | %4s | %10s | %7s | %6s | %9s | %9s | %8s |\n", "page", "file", "page", "bytes",
              "glyphs", "paths", "first ms", "median ms", "ms/MB");
  std::printf("|----------------------|----------------|------|------------|---------|--------|-----------|-----------|----------|\n");
  for (const auto& [what, p] : {std::pair{"most content bytes", longest}, std::pair{"most paths", busiest},
                                std::pair{"most glyphs", wordiest}}) {
    auto doc = qd::pdf::open(p.file.string());
    print_row(what, p, p.bytes, time_page(*doc, p.index, reps));
  }

  auto base = qd::pdf::open(longest.file.string());
  const std::string content = content_of(base->parser_pages()[static_cast<std::size_t>(longest.index)]);
  for (int times : {1, 4, 16}) {
    const auto bytes = repeated_page(longest.file, longest.index, content, times);
    auto doc = qd::pdf::open(std::span<const std::uint8_t>(bytes));
    const std::string label = "longest x" + std::to_string(times);
    const std::size_t size = content_of(doc->parser_pages()[static_cast<std::size_t>(longest.index)]).size();
    print_row(label.c_str(), longest, size, time_page(*doc, longest.index, reps));
  }
  return 0;
}
