// Image records of a page and the one-time conversion of large slow images.
#include "pdfbackend/page_images.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <span>

#include "pdfbackend/document.h"
#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

using qd::test::make_page_pdf;
using qd::test::stream_object;

// Opens the PDF bytes as a Document, through the same helper the other backend tests use.
std::unique_ptr<Document> open_text(const std::string& pdf) { return qd::test::open_pdf_bytes(pdf); }

// The dictionary of a 1×1 gray image with 8-bit samples, used both for the drawn pixel and for the
// soft mask below.
const std::string PIXEL_DICT =
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
// The first extra object given to make_page_pdf is referenced as "5 0 R" in these tests, so this
// pixel is image object 5.
const std::string GRAY_PIXEL = stream_object("\x80", PIXEL_DICT);
// An axial shading painted with sh has no extent of its own, so its record's box can only come
// from the clip and the page.
const std::string SHADING =
    "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";

// Im0 is drawn twice and an inline image once. Boxes are in top-down page space on a 792-high
// page: "100 0 0 50 10 10 cm" maps the unit square to x 10 to 110 and y 10 to 60, which flips to y
// 792 − 60 = 732 to 792 − 10 = 782.
TEST(PageImages, RecordsAndDistinctImages) {
  auto doc = open_text(make_page_pdf(
      "q 100 0 0 50 10 10 cm /Im0 Do Q q 100 0 0 50 10 200 cm /Im0 Do Q "
      "q 20 0 0 10 300 300 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q",
      "/XObject << /Im0 5 0 R >>", {GRAY_PIXEL}));
  auto page = doc->page(0);

  const auto info = page->get_image_info();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].bbox, (Box{10, 732, 110, 782}));
  EXPECT_EQ(info[0].name, "Im0");
  EXPECT_EQ(info[1].bbox, (Box{10, 542, 110, 592}));
  EXPECT_EQ(info[1].name, "Im0");

  // Distinct images list Im0 once with its object number. The inline image has no object number
  // and keeps the name given in its record.
  const auto images = page->get_images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], (PageImage{5, "Im0"}));
  EXPECT_EQ(images[1].object_number, std::nullopt);
  EXPECT_EQ(images[1].name, info[2].name);
}

// Unclipped, the shading covers the whole page. A clip of 10 10 100 100 gives x 10 to 110 and y
// 792 − 110 = 682 to 782. A clip from −50 to 50 is cut to the page: x 0 to 50 and y 742 to 792. A
// shading is never listed among the page's images.
TEST(PageImages, ShadingCoversItsClipCutToThePage) {
  struct Case {
    const char* content;
    Box bbox;
  } cases[] = {
      {"/Sh0 sh", {0, 0, 612, 792}},
      {"q 10 10 100 100 re W n /Sh0 sh Q", {10, 682, 110, 782}},
      {"q -50 -50 100 100 re W n /Sh0 sh Q", {0, 742, 50, 792}},
  };
  for (const Case& c : cases) {
    auto doc = open_text(make_page_pdf(c.content, SHADING));
    auto page = doc->page(0);
    const auto info = page->get_image_info();
    ASSERT_EQ(info.size(), 1u) << c.content;
    EXPECT_EQ(info[0].bbox, c.bbox) << c.content;
    EXPECT_EQ(info[0].name, "shading");
    EXPECT_TRUE(page->get_images().empty()) << c.content;
  }
}

// A 3000 x 3000 DeviceCMYK image, just large enough to be worth converting:
// four flat quadrants, so that it compresses to a few kilobytes and a flip or
// a channel swap in the conversion shows in the render.
const std::string& cmyk_pixels() {
  // Built once per process: 3000 × 3000 × 4 = 36,000,000 raw bytes. Columns before 1500 set ink 0
  // and the rest set ink 1 to 0xC0, and rows from 1500 on set the fourth ink to 0x40, giving four
  // flat quadrants.
  static const std::string compressed = [] {
    constexpr int N = 3000;
    std::string raw(static_cast<std::size_t>(N) * N * 4, '\0');
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        char* p = raw.data() + (static_cast<std::size_t>(y) * N + x) * 4;
        p[x < N / 2 ? 0 : 1] = static_cast<char>(0xC0);
        p[3] = static_cast<char>(y < N / 2 ? 0x00 : 0x40);
      }
    }
    // compressBound is the worst-case size. compress2 writes the real size back into size, and the
    // string is then cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
  }();
  return compressed;
}

std::string cmyk_image(const std::string& extra = {}) {
  return stream_object(cmyk_pixels(),
                       "/Type /XObject /Subtype /Image /Width 3000 /Height 3000 /ColorSpace /DeviceCMYK "
                       "/BitsPerComponent 8 /Filter /FlateDecode " +
                           extra);
}

// One page drawing `images` large CMYK images side by side, with a line of
// text when `text` is set. `image_extra` goes into each image's dictionary,
// `resources` into the page's, `before_do` before each image is drawn;
// `more_objects` are numbered after the images.
std::string photo_page(int images, bool text, const std::string& image_extra = {},
                       const std::string& resources = {}, const std::string& before_do = {},
                       const std::vector<std::string>& more_objects = {}) {
  // The images become objects 5, 6 and so on, and image i is drawn 150 × 150 at x = 20 + 160i, y =
  // 400; for example image 1 lands at x 180.
  std::vector<std::string> objects;
  std::string xobjects, content = text ? "BT /F1 12 Tf 20 20 Td (Caption) Tj ET " : "";
  for (int i = 0; i < images; ++i) {
    objects.push_back(cmyk_image(image_extra));
    const std::string name = "/Im" + std::to_string(i);
    xobjects += name + " " + std::to_string(5 + i) + " 0 R ";
    content += "q " + before_do + " 150 0 0 150 " + std::to_string(20 + 160 * i) + " 400 cm " + name + " Do Q ";
  }
  // Extra objects follow the images, so with one image the first extra object is object 6, which
  // is the /SMask reference used below.
  objects.insert(objects.end(), more_objects.begin(), more_objects.end());
  return make_page_pdf(content, "/XObject << " + xobjects + ">> " + resources, objects);
}

// The image caches are cleared before each case because converted bitmaps and counts outlive a
// single Document, as the next test shows.
TEST(PrepareImages, LargeSlowImageIsConvertedOnceWorthIt) {
  // A soft mask (object 6, after the one image) or a transparent graphics
  // state make a one-time conversion render differently: never converted.
  const std::string smask = stream_object("\xff", PIXEL_DICT);
  struct Case {
    const char* name;
    std::string pdf;
    int after_first, after_second;
  } cases[] = {
      {"no text: at the second render", photo_page(1, false), 0, 1},
      {"text: at the first render", photo_page(1, true), 1, 1},
      {"soft mask", photo_page(1, true, "/SMask 6 0 R", {}, {}, {smask}), 0, 0},
      {"transparent", photo_page(1, true, {}, "/ExtGState << /Half << /ca 0.5 >> >>", "/Half gs"), 0, 0},
  };
  for (const Case& c : cases) {
    // after_first and after_second are the document's conversion count after each of the two
    // renders.
    detail::clear_image_caches();
    auto doc = open_text(c.pdf);
    auto page = doc->page(0);
    const Pixmap first = page->get_pixmap(12);
    EXPECT_EQ(doc->converted, c.after_first) << c.name;
    const Pixmap second = page->get_pixmap(12);
    EXPECT_EQ(doc->converted, c.after_second) << c.name;
    // Converted or not, the page looks the same.
    EXPECT_EQ(first.samples, second.samples) << c.name;
  }
}

// Both documents are opened from the same bytes, so they share the render count of the file and
// the converted bitmap. The second render of the file, made by work, converts the image. The
// third, made by pristine, finds that bitmap, raises pristine's count to 1 and adds no second
// bitmap.
TEST(PrepareImages, OpenCopiesShareTheCountAndTheBitmap) {
  detail::clear_image_caches();
  const std::string pdf = photo_page(1, false);
  auto pristine = open_text(pdf);
  auto work = open_text(pdf);
  pristine->page(0)->get_pixmap(12);
  EXPECT_EQ(pristine->converted, 0);
  work->page(0)->get_pixmap(12);  // the file's second render
  EXPECT_EQ(work->converted, 1);
  EXPECT_EQ(detail::converted_bitmaps(), 1u);
  pristine->page(0)->get_pixmap(12);  // third: finds the bitmap
  EXPECT_EQ(pristine->converted, 1);
  EXPECT_EQ(detail::converted_bitmaps(), 1u);
}

// In the first case all three images are converted, but the cache keeps only CONVERTED_MAX
// bitmaps. In the second the document starts one short of CONVERT_PER_DOC, so only one of its two
// images is converted.
TEST(PrepareImages, BoundedPerDocumentAndInTheCache) {
  struct Case {
    int images, already, converted;
    std::size_t kept;
  } cases[] = {{3, 0, 3, detail::CONVERTED_MAX}, {2, detail::CONVERT_PER_DOC - 1, detail::CONVERT_PER_DOC, 1}};
  for (const Case& c : cases) {
    detail::clear_image_caches();
    auto doc = open_text(photo_page(c.images, true));
    // converted is set by hand to place the document near its per-document limit without
    // rendering.
    doc->converted = c.already;
    doc->page(0)->get_pixmap(12);
    EXPECT_EQ(doc->converted, c.converted) << c.images << " images";
    EXPECT_EQ(detail::converted_bitmaps(), c.kept) << c.images << " images";
  }
}

// Skipped when the corpus file is absent. The page's one scanned image record must cover exactly
// the page rectangle and share its name with the one distinct image.
TEST(PageImages, CorpusScanPage) {
  const auto pdf = qd::test::corpus_file("d17-scan-datasheet-image-only.pdf");
  if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "corpus not present";
  auto doc = open(pdf.string());
  auto page = doc->page(0);
  const auto info = page->get_image_info();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(Rect(info[0].bbox), page->rect());
  ASSERT_EQ(page->get_images().size(), 1u);
  EXPECT_EQ(page->get_images()[0].name, info[0].name);
}

}  // namespace
}  // namespace qd::pdf
