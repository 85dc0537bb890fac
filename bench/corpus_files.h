#pragma once
// The corpus PDFs every measuring program defaults to, in name order so that
// runs print their rows in the same order.
#include <algorithm>
#include <filesystem>
#include <vector>

namespace qd::bench {

inline std::vector<std::filesystem::path> corpus_pdfs() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(QD_CORPUS_DIR)) {
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qd::bench
