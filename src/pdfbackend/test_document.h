#pragma once
// A complete one-page PDF built in memory, for the self test: a blue rectangle
// and one line of Helvetica text.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qd::pdf {

// `text` is UTF-8; characters outside Latin-1 are written as "?". Width and
// height are the media box in points.
std::vector<std::uint8_t> make_test_pdf(std::string_view text = "Hello from Quirelle Davoz", double width = 595,
                                        double height = 842);

}  // namespace qd::pdf
