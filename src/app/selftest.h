#pragma once
// `quirelle-davoz --selftest`: converts a PDF it makes itself and reports what
// the runtime provides, so an installed copy can be checked on a machine
// without any input files.
#include <functional>
#include <ostream>

namespace qd::app {

// Returns 0 when every section passed, else 1. `check_layout` builds the window
// and panels and returns the number of layout problems; the toolkit supplies it.
int selftest(const std::function<int()>& check_layout, std::ostream& out);

}  // namespace qd::app
