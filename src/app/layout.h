#pragma once
// The rules of the layout check, apart from the toolkit that measures the frames:
// controls must not overlap, labels must not overlap by more than a hair, and
// nothing may stick out of its view.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qd::app {

struct Box {
  std::string label;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct MeasuredView {
  std::string name;           // "window", "about panel", "rareduvu panel"
  double width = 0;
  double height = 0;
  std::vector<Box> controls;  // buttons, pop-ups and editable fields, hidden ones left out
  std::vector<Box> labels;    // the view's own non-empty labels
  // The two labels drawn on the drop area lie on it by design.
  bool allow_drop_labels = false;
};

// Prints one line per problem, or one "ok" line when there is none; returns the problem count.
int report_layout(const MeasuredView& view, std::ostream& out);

// A label as the check prints it: at most its first 30 characters.
std::string label_excerpt(std::string_view text);

}  // namespace qd::app
