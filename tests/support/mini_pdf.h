#pragma once
// Writes small, valid PDFs for tests: pages of any size, rotation and content.
#include <string>
#include <vector>

namespace qd::test {

struct MiniPage {
  double width = 612;
  double height = 792;
  int rotate = 0;
  std::string content;       // content stream; may use /F1 (Helvetica)
  std::string crop_box;      // e.g. "[0 0 300 400]"; empty for none
};

std::string make_pdf(const std::vector<MiniPage>& pages);

}  // namespace qd::test
