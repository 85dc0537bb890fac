#pragma once
// The corpus PDFs every measuring program defaults to, in name order so that
// runs print their rows in the same order.
#include <algorithm>
#include <filesystem>
#include <string>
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

// "[--reps N] [PDF...]": the repetitions to time and the files to read, the
// corpus when none is named.
struct Args {
  int reps;
  std::vector<std::filesystem::path> files;
};

inline Args parse_args(int argc, char** argv, int default_reps) {
  Args args{default_reps, {}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) {
      args.reps = std::max(1, std::stoi(argv[++i]));
    } else {
      args.files.emplace_back(a);
    }
  }
  if (args.files.empty()) args.files = corpus_pdfs();
  return args;
}

}  // namespace qd::bench
