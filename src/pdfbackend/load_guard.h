#pragma once
// A check made with our own parser before the rendering library loads a page.
// That library expands every form a page draws into objects of its own when it
// loads the page, so forms that draw forms many times each ("ten forms drawing
// the next ten times") make a few hundred bytes cost gigabytes and minutes, and
// nothing can interrupt a load once started. Counting the draws first is cheap.
#include <cstddef>

#include "pdfbackend/parser_pages.h"

namespace qd::pdf {

// A page whose forms would be drawn more often than this is not loaded for
// rendering: it matches the interpreter's own bound on form draws.
inline constexpr std::size_t MAX_LOAD_FORM_DRAWS = 100'000;

namespace detail {

// How many form draws loading the page would expand, counting nested draws
// multiplied out; stops counting a little past `limit`. 0 when the parser
// cannot read the page.
std::size_t page_form_draws(ParserState& parser, int index, std::size_t limit = MAX_LOAD_FORM_DRAWS);

}  // namespace detail

}  // namespace qd::pdf
