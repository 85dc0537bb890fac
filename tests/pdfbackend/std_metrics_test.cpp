/*
 * Checks how standard_font resolves a font's base name to one of the standard fonts or to none,
 * including subset prefixes and common substitute names, and that standard_metrics serves widths
 * and a code-to-name encoding read from AFM files.
 */
#include "pdfbackend/std_metrics.h"

#include <gtest/gtest.h>

namespace qd::pdf {
namespace {

TEST(StandardFontsTest, NamesAndTheirAliases) {
  struct Case {
    const char* base_font;
    std::optional<StandardFont> font;
  };
  // A six-capital prefix with a plus sign is a subset tag and is looked through, while a
  // mixed-case prefix is not, so "Abcdef+Helvetica" resolves to nothing; a comma or hyphen suffix
  // picks the style.
  for (const Case& c : {
           Case{"Helvetica", StandardFont::helvetica},
           Case{"Helvetica-BoldOblique", StandardFont::helvetica_bold_oblique},
           Case{"Times-Roman", StandardFont::times_roman},
           Case{"Times-Italic", StandardFont::times_italic},
           Case{"Courier-Bold", StandardFont::courier_bold},
           Case{"Symbol", StandardFont::symbol},
           Case{"ZapfDingbats", StandardFont::zapf_dingbats},
           Case{"ABCDEF+Helvetica-Bold", StandardFont::helvetica_bold},
           Case{"Arial,BoldItalic", StandardFont::helvetica_bold_oblique},
           Case{"ArialMT", StandardFont::helvetica},
           Case{"TimesNewRomanPS-BoldMT", StandardFont::times_bold},
           Case{"Times New Roman,Italic", StandardFont::times_italic},
           Case{"CourierNewPSMT", StandardFont::courier},
           Case{"Helvetica-Narrow", std::nullopt},
           Case{"Arial-Black", std::nullopt},
           Case{"Abcdef+Helvetica", std::nullopt},
           Case{"Garamond", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(standard_font(c.base_font), c.font) << c.base_font;
  }
}

TEST(StandardFontsTest, MetricsFromTheAfmFiles) {
  const FontMetrics& helvetica = standard_metrics(StandardFont::helvetica);
  EXPECT_EQ(helvetica.widths.at("A"), 667);
  EXPECT_EQ(helvetica.widths.at("Euro"), 556);  // unencoded glyphs have widths too
  EXPECT_EQ(helvetica.encoding[0x41], "A");
  EXPECT_EQ(standard_metrics(StandardFont::courier_bold_oblique).widths.at("W"), 600);
  EXPECT_EQ(standard_metrics(StandardFont::zapf_dingbats).encoding[0x21], "a1");
  // An AFM file that cannot be opened gives empty metrics instead of failing.
  EXPECT_TRUE(detail::read_afm("/nonexistent/font.afm").widths.empty());
}

}  // namespace
}  // namespace qd::pdf
