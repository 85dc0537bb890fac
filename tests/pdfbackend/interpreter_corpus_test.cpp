// Every page of every corpus file is interpreted without an exception escaping
// and without the run ending on an error; for files whose text layer is plain
// Latin script, the glyph stream holds the characters a well-known extractor
// finds. Prints, per file, the recall and precision of the non-space characters
// against `pdftotext -raw`.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "pdfbackend/interpreter.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

namespace fs = std::filesystem;
using Counts = std::map<char32_t, long>;

// Bidi embedding and isolate controls are inserted by the extractor around
// right-to-left runs; they are layout, not content.
bool counted(char32_t c) {
  if (u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
  return !((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F);
}

std::optional<std::string> pdftotext(const fs::path& file) {
  const std::string command = "pdftotext -q -raw '" + file.string() + "' - 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

long common(const Counts& a, const Counts& b) {
  long n = 0;
  for (const auto& [c, k] : a) {
    const auto it = b.find(c);
    if (it != b.end()) n += std::min(k, it->second);
  }
  return n;
}

long total(const Counts& a) {
  long n = 0;
  for (const auto& [c, k] : a) n += k;
  return n;
}

TEST(InterpreterCorpus, EveryPageParsesAndLatinTextIsFound) {
  if (!fs::exists(qd::test::corpus_dir())) GTEST_SKIP() << "corpus not present";
  const bool have_oracle = std::system("pdftotext -v >/dev/null 2>&1") == 0;
  const std::set<std::string> latin{"d01", "d02", "d03", "d08", "d19", "d24"};

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(qd::test::corpus_dir())) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string id = file.filename().string().substr(0, 3);
    if (id == "d22") continue;  // needs a user password
    SCOPED_TRACE(file.filename().string());
    auto doc = open(file.string());
    ASSERT_FALSE(doc->needs_pass());
    Counts mine;
    for (int i = 0; i < doc->page_count(); ++i) {
      SCOPED_TRACE(i);
      const PageParse* parsed = nullptr;
      ASSERT_NO_THROW(parsed = &doc->page(i)->parsed());
      EXPECT_TRUE(parsed->ok());
      for (const auto& entry : parsed->glyphs()) {
        if (const auto* g = std::get_if<GlyphRecord>(&entry); g && counted(g->c)) ++mine[g->c];
      }
    }
    if (!have_oracle) continue;
    const auto text = pdftotext(file);
    ASSERT_TRUE(text);
    Counts reference;
    for (char32_t c : qd::text::utf8_to_u32(*text)) {
      if (counted(c)) ++reference[c];
    }
    const long shared = common(mine, reference);
    const double recall = total(reference) ? static_cast<double>(shared) / static_cast<double>(total(reference)) : 1.0;
    const double precision = total(mine) ? static_cast<double>(shared) / static_cast<double>(total(mine)) : 1.0;
    std::cout << "[ recall   ] " << file.filename().string() << ": recall " << recall << ", precision "
              << precision << " (" << total(reference) << " reference characters)\n";
    if (latin.count(id)) {
      EXPECT_GE(recall, 0.98);
    }
  }
}

}  // namespace
}  // namespace qd::pdf
