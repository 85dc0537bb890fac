#pragma once
// What went wrong while a page was read and changed what it gives: a font
// part defaulted, a content stream lost, an operator skipped. One short line
// per distinct problem, lower case, in the order met; the engine logs them
// with the page number.
#include <algorithm>
#include <string>
#include <vector>

namespace qd::pdf {

// Adds `line` unless it is already there: a damaged font shown a thousand
// times on a page is still one problem.
inline void add_problem(std::vector<std::string>& problems, std::string line) {
  if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(std::move(line));
}

}  // namespace qd::pdf
