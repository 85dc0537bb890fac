#pragma once
// Builds the main window and both panels without showing them and reports
// overlapping controls and labels and anything outside its view.

namespace qd::app::qt {

// Needs a QApplication; prints one line per view (or per problem) to standard
// output and returns the number of problems.
int check_layout();

}  // namespace qd::app::qt
