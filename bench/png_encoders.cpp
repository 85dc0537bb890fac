// Which PNG encoder for page backgrounds: every candidate configuration encodes
// the same page renders; per configuration the program prints milliseconds per
// page and total output size, each also as a ratio to the best configuration.
//
//   png_encoders [--pages N] [--dpi D] [--slow] [--benchmark_...] [PDF...]
//
//   PDF...       files to render (default: every PDF of the corpus)
//   --pages N    first N pages of each file (default 3), to keep a run to minutes
//   --dpi D      render resolution (default 200, the conversion's default)
//   --slow       add libdeflate level 12 (about 3 s a page)
//   --benchmark_filter=REGEX, --benchmark_repetitions=N,
//   --benchmark_enable_random_interleaving=true, ... as Google Benchmark
//
// Each configuration encodes all pages once per repetition on one thread; the
// summary uses the fastest repetition (CPU time), which is the least disturbed
// by other work on a shared machine. With repetitions, random interleaving
// spreads the configurations over the run so that none gets only quiet or only
// busy moments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "pdfbackend/document.h"
#include "pdfbackend/image_codec.h"

namespace {

namespace fs = std::filesystem;
namespace pc = qd::pdf::png_candidates;

struct PageRaster {
  int width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> samples;

  qd::pdf::RgbView view() const { return {width, height, stride, samples}; }
};

// ---------------------------------------------------------------------------
// Getting the rasters

void render_with_pdf_layer(const fs::path& file, int max_pages, double dpi, std::vector<PageRaster>& out) {
  const auto doc = qd::pdf::open(file.string());
  if (doc->needs_pass()) throw std::runtime_error("needs a password");
  const int pages = std::min(doc->page_count(), max_pages);
  for (int i = 0; i < pages; ++i) {
    qd::pdf::Pixmap pm = doc->page(i)->get_pixmap(dpi);
    out.push_back({pm.width, pm.height, pm.stride, std::move(pm.samples)});
  }
}

// ---------------------------------------------------------------------------
// The configurations

struct Config {
  std::string name;
  std::function<std::vector<std::uint8_t>(const qd::pdf::RgbView&)> encode;
};

// Every filter of libpng at zlib's default level and every own filter at
// libdeflate's; elsewhere only the filters that did well in earlier runs, to
// keep a run within minutes. `slow` adds libdeflate's top level, which costs
// more than all the others together.
std::vector<Config> configs(bool slow) {
  std::vector<Config> list;
  auto add_libpng = [&](int level, const char* name, pc::LibpngFilter filter) {
    list.push_back({"libpng/z" + std::to_string(level) + "/" + name,
                    [=](const qd::pdf::RgbView& r) { return pc::encode_libpng(r, {level, filter}); }});
  };
  auto add_spng = [&](int level, const char* name, pc::SpngFilter filter) {
    list.push_back({"spng/z" + std::to_string(level) + "/" + name,
                    [=](const qd::pdf::RgbView& r) { return pc::encode_spng(r, {level, filter}); }});
  };
  auto add_deflate = [&](int level, const char* name, pc::RowFilter filter) {
    list.push_back({"deflate/l" + std::to_string(level) + "/" + name,
                    [=](const qd::pdf::RgbView& r) { return pc::encode_deflate(r, {level, filter}); }});
  };

  add_libpng(1, "none", pc::LibpngFilter::none);
  add_libpng(1, "up", pc::LibpngFilter::up);
  add_libpng(1, "adaptive", pc::LibpngFilter::adaptive);
  add_libpng(6, "none", pc::LibpngFilter::none);
  add_libpng(6, "sub", pc::LibpngFilter::sub);
  add_libpng(6, "up", pc::LibpngFilter::up);
  add_libpng(6, "paeth", pc::LibpngFilter::paeth);
  add_libpng(6, "adaptive", pc::LibpngFilter::adaptive);
  add_libpng(9, "adaptive", pc::LibpngFilter::adaptive);

  add_spng(1, "none", pc::SpngFilter::none);
  add_spng(1, "up", pc::SpngFilter::up);
  add_spng(6, "none", pc::SpngFilter::none);
  add_spng(6, "adaptive", pc::SpngFilter::adaptive);

  for (int level : {1, 6}) {
    add_deflate(level, "none", pc::RowFilter::none);
    add_deflate(level, "sub", pc::RowFilter::sub);
    add_deflate(level, "up", pc::RowFilter::up);
    add_deflate(level, "sub_or_up", pc::RowFilter::sub_or_up);
  }
  for (int level : {2, 3, 4, 5, 7, 9}) add_deflate(level, "none", pc::RowFilter::none);
  if (slow) add_deflate(12, "none", pc::RowFilter::none);
  return list;
}

// ---------------------------------------------------------------------------
// Measuring and the summary

struct Result {
  double cpu_ms = std::numeric_limits<double>::infinity();  // fastest repetition
  double wall_ms = std::numeric_limits<double>::infinity();
  double bytes = 0;
};

// Keeps the fastest repetition of each configuration while the console
// reporter prints every run as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      Result& r = results[run.run_name.function_name];
      const double per_iteration = 1e3 / static_cast<double>(run.iterations);
      r.cpu_ms = std::min(r.cpu_ms, run.cpu_accumulated_time * per_iteration);
      r.wall_ms = std::min(r.wall_ms, run.real_accumulated_time * per_iteration);
      r.bytes = run.counters.at("bytes").value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Result> results;
};

void encode_all(benchmark::State& state, const Config& config, const std::vector<PageRaster>& pages) {
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const PageRaster& page : pages) {
      const auto png = config.encode(page.view());
      benchmark::DoNotOptimize(png.data());
      bytes += static_cast<double>(png.size());
    }
  }
  state.counters["bytes"] = bytes;
}

void print_summary(const std::vector<Config>& list, const std::map<std::string, Result>& results,
                   std::size_t page_count) {
  double best_ms = std::numeric_limits<double>::infinity(), best_bytes = best_ms;
  for (const auto& [name, r] : results) {
    best_ms = std::min(best_ms, r.cpu_ms);
    best_bytes = std::min(best_bytes, r.bytes);
  }
  const double pages = static_cast<double>(page_count);
  std::printf("\n%-24s %10s %10s %9s %9s %9s\n", "configuration", "ms/page", "wall ms/p", "MB total", "time x",
              "size x");
  for (const Config& config : list) {
    const auto it = results.find(config.name);
    if (it == results.end()) continue;  // filtered out
    const Result& r = it->second;
    std::printf("%-24s %10.1f %10.1f %9.2f %9.2f %9.2f\n", config.name.c_str(), r.cpu_ms / pages,
                r.wall_ms / pages, r.bytes / 1e6, r.cpu_ms / best_ms, r.bytes / best_bytes);
  }
  std::printf("(ms/page: CPU time of the fastest repetition; x: ratio to the best configuration)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);  // takes out the --benchmark_ flags
  int max_pages = 3;
  double dpi = 200;
  bool slow = false;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      max_pages = std::stoi(argv[++i]);
    } else if (arg == "--dpi" && i + 1 < argc) {
      dpi = std::stod(argv[++i]);
    } else if (arg == "--slow") {
      slow = true;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    files = qd::bench::corpus_pdfs();
  }

  std::vector<PageRaster> pages;
  // Rendering is timed too, as the scale against which encoding times are read.
  const auto render_start = std::chrono::steady_clock::now();
  for (const fs::path& file : files) {
    try {
      render_with_pdf_layer(file, max_pages, dpi, pages);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "note: skipping %s: %s\n", file.filename().c_str(), e.what());
    }
  }
  if (pages.empty()) {
    std::fprintf(stderr, "no page could be rendered\n");
    return 1;
  }
  const double render_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - render_start).count();
  double megapixels = 0;
  for (const PageRaster& page : pages) megapixels += page.width * static_cast<double>(page.height) / 1e6;
  std::printf("%zu pages from %zu files at %g dpi, %.0f megapixels, %.0f MB of RGB\n", pages.size(),
              files.size(), dpi, megapixels, 3 * megapixels);
  std::printf("rendering (opening included): %.1f ms/page wall time\n", render_ms / static_cast<double>(pages.size()));

  const std::vector<Config> list = configs(slow);
  for (const Config& config : list) {
    // By reference: the pages may be a gigabyte, and the registry would copy arguments.
    benchmark::RegisterBenchmark(config.name.c_str(),
                                 [&config, &pages](benchmark::State& state) { encode_all(state, config, pages); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  print_summary(list, collector.results, pages.size());
  benchmark::Shutdown();
  return 0;
}
