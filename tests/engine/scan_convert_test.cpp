// Whole generated scans made editable: a page of known English drawn, turned
// a degree, blurred and noised into a grey image, with and without a hidden
// text layer over it. Recognition needs the English data; without it the
// tests that recognise skip.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/deskew.h"
#include "engine/driver.h"
#include "engine/ocr.h"
#include "engine/scan_text.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

using qd::test::make_page_pdf;
using qd::test::open_pdf_bytes;
using qd::test::stream_object;

const std::vector<std::string> TEXT = {
    "Scanned pages become editable text",
    "The quick brown fox jumps over the lazy dog",
    "Invoice number 4821 dated March 2024",
    "Please return the signed copy within ten days",
};

// Helvetica lines from the top of a letter page, 12 points, 22 apart.
std::string text_operators(bool hidden) {
  std::string ops = std::string("BT ") + (hidden ? "3 Tr " : "") + "/F1 12 Tf 72 700 Td 22 TL\n";
  for (const std::string& line : TEXT) ops += "(" + line + ") Tj T*\n";
  return ops + "ET\n";
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Two charts side by side as a data sheet draws them: a frame with a grid and
// a curve, numbers along both axes in 8 point Helvetica, a caption below.
struct Chart {
  std::string operators;
  std::vector<std::string> words;
};

Chart chart() {
  Chart out;
  std::string ops = "0.8 w\n", text = "BT /F1 8 Tf\n";
  const auto n = [](int v) { return std::to_string(v); };
  const auto label = [&](int x, int y, const std::string& words) {
    text += "1 0 0 1 " + n(x) + " " + n(y) + " Tm (" + words + ") Tj\n";
    for (std::string& w : words_of(words)) out.words.push_back(std::move(w));
  };
  constexpr int BOTTOM = 450, SIZE = 180, CELL = SIZE / 5;
  for (const auto& [left, x_step, caption] : {std::tuple{90, 10, "Figure 1. Gain vs. Current"},
                                               std::tuple{340, 100, "Figure 2. Noise vs. Frequency"}}) {
    ops += n(left) + " " + n(BOTTOM) + " " + n(SIZE) + " " + n(SIZE) + " re S\n";
    for (int k = 1; k < 5; ++k) {
      ops += n(left + k * CELL) + " " + n(BOTTOM) + " m " + n(left + k * CELL) + " " + n(BOTTOM + SIZE) + " l S\n";
      ops += n(left) + " " + n(BOTTOM + k * CELL) + " m " + n(left + SIZE) + " " + n(BOTTOM + k * CELL) + " l S\n";
    }
    ops += "1.6 w " + n(left) + " " + n(BOTTOM + 20) + " m " + n(left + 60) + " " + n(BOTTOM + 150) + " " +
           n(left + 120) + " " + n(BOTTOM + 160) + " " + n(left + SIZE) + " " + n(BOTTOM + 170) + " c S 0.8 w\n";
    for (int k = 0; k <= 5; ++k) {
      label(left - 16, BOTTOM + k * CELL - 3, n(k * 10));
      label(left + k * CELL - 4, BOTTOM - 14, n(k * x_step));
    }
    label(left, BOTTOM - 36, caption);
    // The axis title, turned to read up the page.
    text += "0 1 -1 0 " + n(left - 24) + " " + n(BOTTOM + 60) + " Tm (Gain dB) Tj\n";
    out.words.insert(out.words.end(), {"Gain", "dB"});
  }
  out.operators = ops + text + "ET\n";
  return out;
}

// The page as a scanner gives it: 150 dpi grey, turned, blurred, with grain.
std::string scanned_image(const std::string& operators = text_operators(false)) {
  auto doc = open_pdf_bytes(make_page_pdf(operators));
  const qd::pdf::Pixmap page = (*doc)[0]->get_pixmap(qd::pdf::RenderOptions{150, false, std::nullopt});
  GrayImage grey;
  grey.width = page.width;
  grey.height = page.height;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      grey.pixels.push_back(page.samples[static_cast<std::size_t>(y * page.stride + x * page.n)]);
    }
  }
  const GrayImage tilted = turned(grey, 1.0);
  std::string bytes(tilted.pixels.size(), '\0');
  unsigned seed = 12345;
  for (int y = 0; y < tilted.height; ++y) {
    for (int x = 0; x < tilted.width; ++x) {
      int sum = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int sx = std::clamp(x + dx, 0, tilted.width - 1), sy = std::clamp(y + dy, 0, tilted.height - 1);
          sum += tilted.pixels[static_cast<std::size_t>(sy * tilted.width + sx)];
          ++n;
        }
      }
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 31) - 15;
      bytes[static_cast<std::size_t>(y * tilted.width + x)] = static_cast<char>(std::clamp(sum / n - 10 + grain, 0, 255));
    }
  }
  return stream_object(bytes, "/Type /XObject /Subtype /Image /Width " + std::to_string(tilted.width) + " /Height " +
                                  std::to_string(tilted.height) + " /ColorSpace /DeviceGray /BitsPerComponent 8");
}

std::string chart_scan_pdf() {
  return make_page_pdf("q 612 0 0 792 0 0 cm /Im0 Do Q\n", "/XObject << /Im0 5 0 R >>", {scanned_image(chart().operators)});
}

std::string scan_pdf(bool with_layer) {
  return make_page_pdf("q 612 0 0 792 0 0 cm /Im0 Do Q\n" + (with_layer ? text_operators(true) : std::string()),
                       "/XObject << /Im0 5 0 R >>", {scanned_image()});
}

bool english_installed() {
  const auto langs = installed_languages();
  return std::ranges::find(langs, "eng") != langs.end();
}

std::vector<PageModel> read_scan(const std::string& pdf, const ScanOptions& scans) {
  auto doc = open_pdf_bytes(pdf);
  auto work = open_pdf_bytes(pdf);
  return detail::read_pages(*doc, *work, "scan.pdf", 150, std::nullopt, {}, standard_streams(), scans);
}

// Share of the known words the page's lines hold.
double recall(const PageModel& pm) {
  std::vector<std::string> found;
  for (const LinePtr& line : pm.lines) {
    for (std::string& w : words_of(line->text())) found.push_back(std::move(w));
  }
  int total = 0, hit = 0;
  for (const std::string& line : TEXT) {
    for (const std::string& w : words_of(line)) {
      ++total;
      if (const auto it = std::ranges::find(found, w); it != found.end()) {
        ++hit;
        found.erase(it);
      }
    }
  }
  return static_cast<double>(hit) / total;
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

Rgb decode(const std::vector<std::uint8_t>& png) {
  Rgb out;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0) return out;
  out.pixels.resize(size);
  if (spng_decode_image(ctx.get(), out.pixels.data(), size, SPNG_FMT_RGB8, 0) != 0) return {};
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  return out;
}

// Dark pixels inside the lines' boxes of the page's picture.
int dark_in_lines(const PageModel& pm, const std::vector<LinePtr>& lines) {
  const Rgb picture = decode(*pm.background);
  const double s = picture.width / pm.width;
  int dark = 0;
  for (const LinePtr& line : lines) {
    for (int y = static_cast<int>(line->bbox[1] * s); y < static_cast<int>(line->bbox[3] * s); ++y) {
      for (int x = static_cast<int>(line->bbox[0] * s); x < static_cast<int>(line->bbox[2] * s); ++x) {
        if (picture.pixels[static_cast<std::size_t>((y * picture.width + x) * 3)] < 100) ++dark;
      }
    }
  }
  return dark;
}

TEST(ScanConvert, TheScansResolutionIsReadFromItsImage) {
  auto doc = open_pdf_bytes(scan_pdf(false));
  EXPECT_NEAR(scan_resolution(*(*doc)[0]), 150.0, 0.5);
  EXPECT_NEAR(image_cover(*(*doc)[0], standard_streams()), 1.0, 1e-6);
  // Squeezed to half its width it has no one resolution.
  auto squeezed = open_pdf_bytes(make_page_pdf("q 306 0 0 792 0 0 cm /Im0 Do Q\n", "/XObject << /Im0 5 0 R >>",
                                               {scanned_image()}));
  EXPECT_EQ(scan_resolution(*(*squeezed)[0]), 0.0);
}

TEST(ScanConvert, WithTheOptionOffAScanStaysAPicture) {
  for (const bool layer : {false, true}) {
    const std::vector<PageModel> pages = read_scan(scan_pdf(layer), {});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].lines.empty()) << "layer " << layer;
    EXPECT_EQ(pages[0].scan_lines.empty(), !layer);
  }
}

TEST(ScanConvert, AScanIsRecognisedAndItsInkTakenOff) {
  if (!english_installed()) GTEST_SKIP() << "no English recognition data installed";
  for (const bool layer : {false, true}) {
    const std::string pdf = scan_pdf(layer);
    const std::vector<PageModel> before = read_scan(pdf, {});
    const std::vector<PageModel> after = read_scan(pdf, ScanOptions{true, ""});
    ASSERT_EQ(after.size(), 1u);
    const PageModel& pm = after[0];
    EXPECT_GE(recall(pm), layer ? 1.0 : 0.9) << "layer " << layer;
    ASSERT_GE(pm.lines.size(), 4u);
    for (const LinePtr& line : pm.lines) {
      EXPECT_FALSE(line->rtl());
      EXPECT_NEAR(line->size(), 12.0, 2.0) << line->text();
      EXPECT_EQ(line->spans[0].color, 0u) << line->text();
    }
    // The same places held the words' ink before and hold next to none now.
    const int was = dark_in_lines(before[0], pm.lines);
    const int left = dark_in_lines(pm, pm.lines);
    EXPECT_GT(was, 2000) << "layer " << layer;
    EXPECT_LT(left, was / 50) << "layer " << layer;

  }
}

// Read as a page, a chart's grid is taken for a picture and the numbers round
// it are lost with it (two of its 32 words were read); its grid taken off and
// what was passed over read piece by piece, they are found.
TEST(ScanConvert, AScannedChartsLabelsAreRead) {
  if (!english_installed()) GTEST_SKIP() << "no English recognition data installed";
  const std::vector<PageModel> pages = read_scan(chart_scan_pdf(), ScanOptions{true, ""});
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> found;
  for (const LinePtr& line : pages[0].lines) {
    for (std::string& w : words_of(line->text())) found.push_back(std::move(w));
  }
  const std::vector<std::string> labels = chart().words;
  std::string missing;
  for (const std::string& label : labels) {
    if (const auto it = std::ranges::find(found, label); it != found.end()) {
      found.erase(it);
    } else {
      missing += " " + label;
    }
  }
  EXPECT_GE(labels.size() - static_cast<std::size_t>(std::ranges::count(missing, ' ')), labels.size() * 4 / 5)
      << "missing:" << missing;
  EXPECT_LE(found.size(), 2u) << "words read that the chart does not hold";
}

TEST(ScanConvert, TheOptionLeavesPagesThatAreNoScansAlone) {
  // A text page converts to the same bytes with the option on or off.
  qd::test::ScratchDir dir;
  const auto pdf = dir / "text.pdf";
  qd::test::write_file(pdf, make_page_pdf(text_operators(false)));
  const auto off = convert_document(pdf, dir / "off");
  const auto on = convert_document(pdf, dir / "on", DEFAULT_DPI, std::nullopt, {}, ScanOptions{true, ""});
  EXPECT_EQ(qd::test::read_file(off.docx), qd::test::read_file(on.docx));
}

TEST(ScanConvert, AnUninstalledLanguageLeavesTheScanAPicture) {
  const std::vector<PageModel> pages = read_scan(scan_pdf(false), ScanOptions{true, "xxx"});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].lines.empty());
}

}  // namespace
}  // namespace qd::engine
