// Content-stream tokenizer throughput, in MB/s of content, on large synthetic
// content: page contents of tens of megabytes (floor plans, maps) are where the
// tokenizer's speed decides the page time, and the corpus has too few of them to
// measure steadily.
//
//   tokenizer_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] ...
//
// Contents, 20 MB each, made by a fixed pseudo-random sequence so that every
// run reads the same bytes:
//   mixed     text objects and path drawing as a typical page writes them
//   paths     coordinates and path operators only (a floor plan)
//   strings   text shown in long literal and hexadecimal strings, with escapes
// Each is read two ways: `tokens` collects every token in a vector (what the
// page interpreter does), `stream` takes them one by one and keeps none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdfbackend/content_tokens.h"

namespace {

constexpr std::size_t CONTENT_BYTES = 20u << 20;

class Random {
 public:
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % n);
  }

 private:
  std::uint64_t state_ = 42;
};

// Coordinates as PDF writers print them: integers, one or two decimals.
void coordinate(Random& random, std::string& out) {
  out += std::to_string(random.below(800));
  switch (random.below(3)) {
    case 0: break;
    case 1: out += '.' + std::to_string(random.below(10)); break;
    default: out += '.' + std::to_string(10 + random.below(90)); break;
  }
  out += ' ';
}

void words(Random& random, int count, std::string& out) {
  static const char* const vocabulary[] = {"the", "floor", "plan", "shows", "room", "area", "of", "level", "door"};
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += vocabulary[random.below(9)];
  }
}

void path_piece(Random& random, std::string& out) {
  coordinate(random, out);
  coordinate(random, out);
  out += "m ";
  for (std::uint32_t i = 0, n = 2 + random.below(5); i < n; ++i) {
    coordinate(random, out);
    coordinate(random, out);
    out += "l ";
  }
  if (random.below(4) == 0) {
    for (int i = 0; i < 6; ++i) coordinate(random, out);
    out += "c ";
  }
  out += random.below(2) ? "S\n" : "h f\n";
}

void text_piece(Random& random, std::string& out) {
  out += "BT /F" + std::to_string(1 + random.below(4)) + " 9.5 Tf ";
  coordinate(random, out);
  coordinate(random, out);
  out += "Td [(";
  words(random, 2, out);
  out += ")-" + std::to_string(random.below(300)) + "(";
  words(random, 3, out);
  out += ")] TJ 0 -11.4 Td (";
  words(random, 4, out);
  out += ") Tj ET\n";
}

std::string mixed_content() {
  Random random;
  std::string out;
  while (out.size() < CONTENT_BYTES) {
    out += "q 0.5 0 0 0.5 ";
    coordinate(random, out);
    coordinate(random, out);
    out += "cm 0.2 0.3 0.4 rg 0.75 w\n";
    path_piece(random, out);
    text_piece(random, out);
    out += "Q\n";
  }
  return out;
}

std::string paths_content() {
  Random random;
  std::string out;
  while (out.size() < CONTENT_BYTES) path_piece(random, out);
  return out;
}

std::string strings_content() {
  Random random;
  std::string out;
  while (out.size() < CONTENT_BYTES) {
    out += "BT /F1 10 Tf 72 700 Td (";
    words(random, 30, out);
    out += " \\(see note\\) \\267 done) Tj [(";
    words(random, 12, out);
    out += ") -120 <";
    for (int i = 0; i < 40; ++i) out += "0041004200 43"[random.below(13)];
    out += ">] TJ ET\n";
  }
  return out;
}

void read_all(benchmark::State& state, const std::string& content) {
  for (auto _ : state) {
    std::vector<qd::pdf::Token> all = qd::pdf::tokens(content);
    benchmark::DoNotOptimize(all.data());
    state.counters["tokens"] = static_cast<double>(all.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void stream_all(benchmark::State& state, const std::string& content) {
  for (auto _ : state) {
    qd::pdf::Tokenizer tokenizer(content);
    qd::pdf::Token token;
    std::size_t count = 0;
    while (tokenizer.next(token)) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

const std::string& mixed() {
  static const std::string content = mixed_content();
  return content;
}
const std::string& paths() {
  static const std::string content = paths_content();
  return content;
}
const std::string& strings() {
  static const std::string content = strings_content();
  return content;
}

void BM_tokens_mixed(benchmark::State& state) { read_all(state, mixed()); }
void BM_tokens_paths(benchmark::State& state) { read_all(state, paths()); }
void BM_tokens_strings(benchmark::State& state) { read_all(state, strings()); }
void BM_stream_mixed(benchmark::State& state) { stream_all(state, mixed()); }
void BM_stream_paths(benchmark::State& state) { stream_all(state, paths()); }
void BM_stream_strings(benchmark::State& state) { stream_all(state, strings()); }

BENCHMARK(BM_tokens_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tokens_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tokens_strings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_paths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_strings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
