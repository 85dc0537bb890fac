/*
 * Checks how filled PDF text fields are read, hidden and turned into lines of text. Every test
 * rebuilds a one-page PDF from raw object strings. text_fields() and hide_text_fields() are tested
 * on the opened page, and hiding is judged by counting dark pixels in the rendered page.
 * detail::field_lines() is fed TextField values built by hand. A last test writes the fixture to
 * disk, runs convert() and searches the DOCX body.
 */
#include "engine/form_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/driver.h"
#include "pdfbackend/document.h"
#include "support/collected_log.h"
#include "support/docx_check.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;

// A 300 x 200 page with a label in its content and four text fields: one
// filled with an appearance of its own (blue), one multi-line whose value has
// no appearance yet, one filled but hidden, one empty.
std::string form_pdf() {
  const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Objects are numbered by their place in this list, starting at 1, as the references show: 4 is
  // the font, 6 is field 5's appearance stream, and 10 is the page content.
  return qd::test::make_pdf_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) "
      "/DR << /Font << /Helv 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 10 0 R /Annots [5 0 R 7 0 R 8 0 R 9 0 R] >>",
      helv,
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jane Doe) /Rect [100 150 280 170] /F 4 "
      "/DA (/Helv 11 Tf 0 0 1 rg) /AP << /N 6 0 R >> /P 3 0 R >>",
      qd::test::stream_object("/Tx BMC BT /Helv 11 Tf 0 0 1 rg 2 6 Td (Jane Doe) Tj ET EMC",
                              "/Type /XObject /Subtype /Form /BBox [0 0 180 20] /Resources << /Font << /Helv 4 0 R >> >>"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /V (first line\\rsecond line) "
      "/Rect [20 40 280 90] /F 4 /DA (/Helv 10 Tf 0 g) /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (secret) /V (not shown) /Rect [20 100 200 120] /F 6 "
      "/DA (/Helv 10 Tf 0 g) /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (empty) /Rect [20 10 200 30] /F 4 /DA (/Helv 10 Tf 0 g) "
      "/P 3 0 R >>",
      qd::test::stream_object("BT /F1 12 Tf 20 155 Td (Name:) Tj ET"),
  });
}

// Only the two fields that have a value and are shown come back, in fixture order. Rects are
// flipped to top-down coordinates: the widget spans 150..170 on a 200-high page, so 200 - 170 = 30
// and 200 - 150 = 50. Size and colour come from /DA, where 0 0 1 rg gives 0x0000FF. The PDF \r
// escape in the notes value reads back as a newline.
TEST(FormFields, FilledShownTextFieldsAreRead) {
  const auto doc = qd::test::open_pdf_bytes(form_pdf());
  const auto page = (*doc)[0];
  const std::vector<qd::pdf::TextField> fields = page->text_fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].value, "Jane Doe");
  EXPECT_NEAR(fields[0].rect.x0, 100, 0.01);
  EXPECT_NEAR(fields[0].rect.y0, 30, 0.01);  // from the top of the page
  EXPECT_NEAR(fields[0].rect.y1, 50, 0.01);
  EXPECT_DOUBLE_EQ(fields[0].font_size, 11);
  EXPECT_EQ(fields[0].color, 0x0000FFu);
  EXPECT_FALSE(fields[0].multiline);
  EXPECT_EQ(fields[1].value, "first line\nsecond line");
  EXPECT_TRUE(fields[1].multiline);
}

// Dark pixels inside a box of the page at 72 dpi.
int ink_in(const qd::pdf::Pixmap& pm, double x0, double y0, double x1, double y1) {
  int dark = 0;
  for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
      // Samples are three bytes per pixel with stride bytes per row. At 72 dpi one pixel is one
      // point, so boxes are given in top-down page points.
      const auto* p = &pm.samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(pm.stride) +
                                  static_cast<std::size_t>(x) * 3];
      // A pixel is dark when the sum of its channels is below 480, an average under 160.
      if (p[0] + p[1] + p[2] < 3 * 160) ++dark;
    }
  }
  return dark;
}

// hide_text_fields() reports 2, the same two fields that text_fields() reads. After hiding, the
// blue value's box is blank. The Name: label, whose baseline sits 200 - 155 = 45 points from the
// top, still inks the last box.
TEST(FormFields, HiddenWidgetsLeaveTheirValuesOutOfThePicture) {
  const auto doc = qd::test::open_pdf_bytes(form_pdf());
  const auto page = (*doc)[0];
  EXPECT_GT(ink_in(page->get_pixmap(72), 100, 30, 280, 50), 20);
  EXPECT_EQ(page->hide_text_fields(), 2);
  const qd::pdf::Pixmap after = page->get_pixmap(72);
  EXPECT_EQ(ink_in(after, 100, 30, 280, 50), 0);
  EXPECT_GT(ink_in(after, 18, 40, 60, 50), 20);  // the label in the content stays
}

qd::pdf::TextField field_of(qd::pdf::Rect rect, std::string value, double size, bool multiline) {
  qd::pdf::TextField field;
  field.rect = rect;
  field.value = std::move(value);
  field.font_size = size;
  field.multiline = multiline;
  return field;
}

TEST(FormFields, ValuesBecomeLinesInTheirFields) {
  struct Case {
    const char* name;
    qd::pdf::Rect rect;
    const char* value;
    double font_size;
    bool multiline;
    std::vector<std::string> texts;
    double size;
    double first_top;
  };
  // Lines are 1.12 times the size high. A one-line top is y0 + (height - 1.12 * size) / 2, for
  // example 30 + (20 - 12.32) / 2 = 33.84. A size of 0 gives (height - 4) / 1.12: a 14-high field
  // gets about 8.93 at top 2, while a 60-high field is held at 12 and centred at 23.28.
  const std::vector<Case> cases = {
      {"one line, centred", qd::pdf::Rect(100, 30, 280, 50), "Jane Doe", 11, false, {"Jane Doe"}, 11,
       30 + (20 - 11 * 1.12) / 2},
      {"line ends in a one-line field read as spaces", qd::pdf::Rect(0, 0, 200, 20), "a\nb", 10, false, {"a b"}, 10,
       (20 - 10 * 1.12) / 2},
      {"multi-line from the top, a blank line keeps its room", qd::pdf::Rect(20, 110, 280, 160), "first\n\nthird",
       10, true, {"first", "third"}, 10, 112},
      {"auto size fits the field's height", qd::pdf::Rect(0, 0, 100, 14), "x", 0, false, {"x"}, (14 - 4) / 1.12, 2},
      {"auto size at most 12 points", qd::pdf::Rect(0, 0, 100, 60), "x", 0, false, {"x"}, 12, (60 - 12 * 1.12) / 2},
  };
  for (const Case& c : cases) {
    const std::vector<LinePtr> lines = detail::field_lines(field_of(c.rect, c.value, c.font_size, c.multiline));
    ASSERT_EQ(lines.size(), c.texts.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]->text(), c.texts[i]) << c.name;
    EXPECT_NEAR(lines[0]->size(), c.size, 1e-9) << c.name;
    EXPECT_NEAR(lines[0]->bbox[1], c.first_top, 1e-9) << c.name;
    // Only the first line is checked for position. In these left-to-right cases it starts
    // FIELD_PADDING inside the field.
    EXPECT_NEAR(lines[0]->bbox[0], c.rect.x0 + FIELD_PADDING, 1e-9) << c.name;
  }
  // The third line of the multi-line case stands two lines below the first.
  const auto multi = detail::field_lines(field_of(cases[2].rect, cases[2].value, 10, true));
  // The blank middle line gives no line of its own but keeps its height: 2 * 10 * 1.12 = 22.4
  // points.
  EXPECT_NEAR(multi[1]->bbox[1] - multi[0]->bbox[1], 2 * 10 * 1.12, 1e-9);
  // A multi-line field wraps a long paragraph at word breaks within its width,
  // in either direction, and keeps every word in order.
  for (const std::string word : {"word", "\u0643\u0644\u0645\u0629"}) {
    std::string value;
    for (int i = 0; i < 30; ++i) {
      if (i > 0) value += ' ';
      value += word;
    }
    const auto wrapped = detail::field_lines(field_of(qd::pdf::Rect(0, 0, 120, 200), value, 10, true));
    EXPECT_GT(wrapped.size(), 3u) << word;
    std::string joined;
    for (const auto& l : wrapped) {
      // Each line fits the width less padding on both sides. Rejoining the lines with single
      // spaces must give back the exact value.
      EXPECT_LE(l->bbox[2] - l->bbox[0], 120 - 2 * FIELD_PADDING + 1e-9) << word;
      EXPECT_GE(l->bbox[0], -1e-9) << word;
      if (!joined.empty()) joined += ' ';
      joined += l->text();
    }
    EXPECT_EQ(joined, value);
  }
  // A one-line field too narrow for its value keeps it inside: wrapped when
  // the field is tall enough for two lines, else set smaller.
  const std::string long_value = "a value far too long for the narrow field it was typed into";
  // The 60-high field has room for several 10-point lines, so the value wraps from the top inset
  // instead of being centred. The 16-high field fits only one line, so the size shrinks until the
  // line ends inside the right padding.
  const auto tall = detail::field_lines(field_of(qd::pdf::Rect(0, 0, 100, 60), long_value, 10, false));
  EXPECT_GT(tall.size(), 1u);
  EXPECT_NEAR(tall[0]->bbox[1], FIELD_PADDING, 1e-9);
  const auto flat = detail::field_lines(field_of(qd::pdf::Rect(0, 0, 200, 16), long_value, 10, false));
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0]->text(), long_value);
  EXPECT_LT(flat[0]->size(), 10);
  EXPECT_LE(flat[0]->bbox[2], 200 - FIELD_PADDING + 1e-6);
  for (const auto& l : tall) EXPECT_LE(l->bbox[2], 100 - FIELD_PADDING + 1e-9);
  // Right-to-left text starts at the field's right edge.
  const auto rtl =
      detail::field_lines(field_of(qd::pdf::Rect(0, 0, 200, 20), "\u0645\u0631\u062D\u0628\u0627", 10, false));
  ASSERT_EQ(rtl.size(), 1u);
  EXPECT_NEAR(rtl[0]->bbox[2], 200 - FIELD_PADDING, 1e-9);
}

// The progress log counts 3 lines: Jane Doe plus the two lines of notes. The document XML holds
// them beside the label, and the hidden value is absent.
TEST(FormFields, ConvertedValuesAreEditableTextAndPrintedOnce) {
  qd::test::ScratchDir dir;
  const fs::path pdf = dir.path() / "form.pdf";
  qd::test::write_file(pdf, form_pdf());
  qd::test::CollectedLog log;
  const fs::path out = convert(pdf, dir.path(), 72, std::nullopt, {}, log.sink);
  EXPECT_NE(log.progress.find("3 line(s) of filled form fields"), std::string::npos) << log.progress;
  const std::string xml = qd::test::read_zip(out).at("word/document.xml");
  for (const char* text : {"Jane Doe", "first line", "second line", "Name:"}) {
    EXPECT_NE(xml.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(xml.find("not shown"), std::string::npos);
}

}  // namespace
}  // namespace qd::engine
