// Decodes arbitrary bytes into page models and writes them as a Word file:
// text of any bytes (broken UTF-8, control characters, right-to-left and
// mixed runs), geometry that is NaN, infinite, huge or negative, any angle,
// font name, colour and size, and backgrounds of any bytes after a PNG
// signature. The written file must be a zip whose XML parts are all
// well-formed XML 1.0 text.
//
// Nothing a page model holds may stop the writer: a page of no size the
// reader could tell, or smaller than a point, is written a point wide.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sanitizer_defaults.h"
#include "written_docx.h"
#include "engine/docx.h"
#include "engine/log.h"
#include "engine/page_model.h"

namespace {

namespace fs = std::filesystem;
using qd::engine::Box;
using qd::engine::Line;
using qd::engine::PageModel;
using qd::engine::Span;

fs::path work_dir;

// 2 x 2 pixels, RGB: what the renderer would hand over, at its smallest.
constexpr std::array<std::uint8_t, 74> TINY_PNG = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x60, 0xf2, 0x3f, 0x00, 0x1b, 0xf2, 0x03,
    0xfd, 0xf3, 0xe7, 0x4b, 0xb1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Texts the byte soup rarely spells: scripts the writer treats apart, marks
// that change direction, what XML must escape or refuse, and invalid UTF-8.
const char* const TEXTS[] = {
    "Hello, world",
    "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",  // Arabic
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123",                                                                // Hebrew
    "abc \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 2026-12-16 def",
    "\xe2\x80\xab\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f",  // embeddings, overrides, isolates, RLM
    "<w:t>&amp;\"'</w:t>]]><!--",
    "\x01\x02\x08\x0b\x0c\x1f\x7f",
    "\xef\xbf\xbe\xef\xbf\xbf",      // U+FFFE, U+FFFF
    "\xed\xa0\x80\xed\xbf\xbf",      // encoded surrogates
    "\xc0\xaf\xe0\x80\xaf\xf8\x88",  // overlong and out of range
    "\xf0\x9f\x98\x80 e\xcc\x81",    // outside the BMP, combining mark
    "\t\n\r  ",
    "",
};

const char* const FONTS[] = {
    "",
    "ABCDEF+Arial-BoldMT",
    "Times New Roman,BoldItalic",
    "Amiri-Regular",
    "DejaVuSans",
    "T3Font_0",
    "<&\">",
    "\xd8\xae\xd8\xb7",
};

double number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return in.ConsumeBool() ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    case 4:
      return std::numeric_limits<double>::denorm_min();
    case 5:
      return in.ConsumeFloatingPoint<double>();
    case 6:
      return in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
    default:
      return in.ConsumeFloatingPointInRange<double>(-50.0, 2000.0);
  }
}

Box box(FuzzedDataProvider& in) {
  Box b{};
  for (double& v : b) v = number(in);
  return b;
}

std::string text(FuzzedDataProvider& in) {
  std::string out;
  const int pieces = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < pieces; ++i) {
    if (in.ConsumeBool()) {
      out += in.PickValueInArray(TEXTS);
    } else {
      out += in.ConsumeRandomLengthString(64);
    }
  }
  return out;
}

std::string font(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? std::string(in.PickValueInArray(FONTS)) : in.ConsumeRandomLengthString(40);
}

Span span(FuzzedDataProvider& in) {
  Span s;
  s.text = text(in);
  s.bbox = box(in);
  s.font = font(in);
  s.size = number(in);
  s.color = in.ConsumeIntegral<std::uint32_t>();
  s.bold = in.ConsumeBool();
  s.italic = in.ConsumeBool();
  return s;
}

qd::engine::LinePtr line(FuzzedDataProvider& in) {
  auto l = std::make_shared<Line>();
  const int spans = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < spans; ++i) l->spans.push_back(span(in));
  l->bbox = box(in);
  if (in.ConsumeBool()) {
    const double angle = number(in);
    l->direction = {std::cos(angle), std::sin(angle)};
  } else {
    l->direction = {number(in), number(in)};
  }
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      break;
    case 1:
      l->base_rtl = false;
      break;
    default:
      l->base_rtl = true;
  }
  return l;
}

PageModel page(FuzzedDataProvider& in, int index) {
  PageModel p;
  p.number = in.ConsumeBool() ? index + 1 : in.ConsumeIntegral<int>();
  if (in.ConsumeBool()) {
    p.width = in.ConsumeFloatingPointInRange<double>(1.0, 2000.0);
    p.height = in.ConsumeFloatingPointInRange<double>(1.0, 2000.0);
  } else {
    p.width = number(in);
    p.height = number(in);
  }
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      break;
    case 1:
      p.background = std::vector<std::uint8_t>(TINY_PNG.begin(), TINY_PNG.end());
      break;
    case 2:
      p.background = std::vector<std::uint8_t>{};
      break;
    default: {
      // The writer checks only the signature, as the bytes are the renderer's.
      std::vector<std::uint8_t> bytes(TINY_PNG.begin(), TINY_PNG.begin() + 8);
      const auto rest = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(1, 64));
      bytes.insert(bytes.end(), rest.begin(), rest.end());
      if (rest.empty()) bytes.push_back(0);  // a bare signature is no image at all
      p.background = std::move(bytes);
    }
  }
  p.picture_only = in.ConsumeIntegralInRange(0, 7) == 0;
  p.n_vector = in.ConsumeIntegral<int>();
  p.n_images = in.ConsumeIntegral<int>();
  p.n_chars = in.ConsumeIntegral<int>();
  const int rules = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < rules; ++i) p.rules.push_back(number(in));
  const int scan = in.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < scan; ++i) p.scan_lines.push_back(line(in));
  const int lines = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < lines && in.remaining_bytes() > 0; ++i) p.lines.push_back(line(in));
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/qd-docx-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::abort();
  }
  work_dir = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<PageModel> pages;
  const int count = in.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < count; ++i) pages.push_back(page(in, i));

  const fs::path out = work_dir / "out.docx";
  std::error_code ec;
  fs::remove(out, ec);
  try {
    qd::engine::write_docx(pages, out, qd::engine::standard_streams(), 0);
  } catch (const std::exception& e) {
    qd::fuzz::fail(std::string("the pages were not written: ") + e.what());
  }
  qd::fuzz::check_docx(out);
  return 0;
}
