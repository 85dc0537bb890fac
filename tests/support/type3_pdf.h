#pragma once
// PDFs whose text is set in Type 3 fonts drawn from the outlines of installed
// font files: fonts without a usable name that still show a known typeface,
// as some design tools write them. Nothing is embedded but the outlines.
#include <string>
#include <string_view>
#include <vector>

namespace qd::test {

struct Type3Page {
  // The content stream; /T1, /T2... are the Type 3 fonts in the order given,
  // /F1 is Helvetica.
  std::string content;
  int rotate = 0;
};

// One Letter page per entry. Each Type 3 font covers the space, a-z, A-Z and
// 0-9 with the outlines of its file, a glyph unit per font unit. A
// `matrix_scale` above 1 makes the font matrix draw the glyphs that many
// times larger than the font size says, as some producers' fonts do.
std::string type3_pdf(const std::vector<std::string>& font_files, const std::vector<Type3Page>& pages,
                      double matrix_scale = 1);

// "BT /{font} {size} Tf {x} {y} Td ({text}) Tj ET", the text free of ( ) and \.
std::string show_text(std::string_view font, double size, double x, double y, std::string_view text);

// A few lines of pangram text, each line `leading` (1.25 × size when 0) below the last.
std::string paragraph(std::string_view font, double size, double x, double y, double leading = 0);

}  // namespace qd::test
