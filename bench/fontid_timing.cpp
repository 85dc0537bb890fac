// What identifying unnamed fonts by glyph shape costs: the one-time build of
// the feature cache, then per PDF the groups found, the milliseconds spent
// identifying them (glyph memo cold, as in a fresh process, and warm) and
// the faces entered.
//
//   fontid_timing [PDF...]   (default: every corpus PDF)
//
// The cache is built in a scratch folder, so the user's own cache is not touched.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "corpus_files.h"
#include "engine/font_identification.h"
#include "engine/office_fonts.h"
#include "fonts/fontid.h"
#include "pdfbackend/document.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int count_groups(qd::pdf::Document& doc) {
  int groups = 0;
  for (int i = 0; i < doc.page_count(); ++i) {
    try {
      const auto text = std::get<std::shared_ptr<const qd::pdf::TextPage>>(doc[i]->get_text("rawdict"));
      groups += static_cast<int>(qd::engine::detail::page_groups(text, i).size());
    } catch (const std::exception&) {
    }
  }
  return groups;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  if (files.empty()) files = qd::bench::corpus_pdfs();

  const fs::path scratch = fs::temp_directory_path() / ("qd-fontid-timing-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
  std::vector<const qd::fonts::Face*> faces;
  for (const auto& face : qd::fonts::table().faces) faces.push_back(face.get());
  auto t0 = Clock::now();
  const auto built = qd::fonts::detail::candidate_features(faces, qd::fonts::cache_path());
  const double build_ms = ms_since(t0);
  t0 = Clock::now();
  qd::fonts::detail::candidate_features(faces, qd::fonts::cache_path());
  const double read_ms = ms_since(t0);
  std::printf("feature cache: %zu faces, %zu usable, built in %.0f ms, read in %.1f ms\n", faces.size(), built.size(),
              build_ms, read_ms);

  std::printf("%-48s %6s %10s %10s  %s\n", "file", "groups", "cold ms", "warm ms", "identified");
  for (const fs::path& file : files) {
    std::unique_ptr<qd::pdf::Document> doc;
    try {
      doc = qd::pdf::open(file.string());
      if (doc->needs_pass()) throw std::runtime_error("password-protected");
    } catch (const std::exception& e) {
      std::printf("%-48s skipped: %s\n", file.filename().c_str(), e.what());
      continue;
    }
    std::vector<int> pages;
    for (int i = 0; i < doc->page_count(); ++i) pages.push_back(i);
    const int groups = count_groups(*doc);
    double times[2] = {0, 0};
    std::string found;
    for (double& ms : times) {
      t0 = Clock::now();
      const qd::engine::IdentifiedFamilies families = qd::engine::identify_document_fonts(*doc, pages).families;
      ms = ms_since(t0);
      found.clear();
      for (const auto& [family, styles] : families) {
        found += (found.empty() ? "" : "; ") + family + " (";
        for (std::size_t i = 0; i < styles.size(); ++i) found += (i ? ", " : "") + styles[i];
        found += ")";
      }
    }
    std::printf("%-48s %6d %10.0f %10.0f  %s\n", file.filename().c_str(), groups, times[0], times[1], found.c_str());
  }
  fs::remove_all(scratch);
  return 0;
}
