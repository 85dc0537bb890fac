#include "pdfbackend/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/mini_pdf.h"
#include "support/test_support.h"

namespace qd::pdf {
namespace {

namespace fs = std::filesystem;
using qd::test::MiniPage;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::unique_ptr<Document> open_mini(const std::vector<MiniPage>& pages) {
  return open(bytes_of(qd::test::make_pdf(pages)));
}

TEST(DocumentRender, RasterSizeFollowsResolution) {
  struct Case {
    double w, h, dpi;
    int px_w, px_h;
  };
  const Case cases[] = {{612, 792, 72, 612, 792}, {612, 792, 200, 1700, 2200}, {595, 842, 200, 1653, 2339},
                        {1, 1, 200, 3, 3}};
  for (const Case& c : cases) {
    auto doc = open_mini({MiniPage{c.w, c.h}});
    Pixmap pm = doc->page(0)->get_pixmap(c.dpi);
    EXPECT_EQ(pm.width, c.px_w) << c.w << "x" << c.h << " at " << c.dpi;
    EXPECT_EQ(pm.height, c.px_h) << c.w << "x" << c.h << " at " << c.dpi;
    EXPECT_EQ(pm.stride, pm.width * 3);
    EXPECT_EQ(pm.samples.size(), static_cast<std::size_t>(pm.stride) * pm.height);
  }
}

TEST(DocumentRender, ClipSelectsPixels) {
  auto doc = open_mini({MiniPage{}});
  auto page = doc->page(0);
  RenderOptions inside;
  inside.clip = Rect(10.2, 0, 20.7, 5);
  Pixmap pm = page->get_pixmap(inside);
  EXPECT_EQ(pm.width, 11);
  EXPECT_EQ(pm.height, 5);

  RenderOptions outside;
  outside.clip = Rect(1000, 1000, 1200, 1200);
  pm = page->get_pixmap(outside);
  EXPECT_EQ(pm.width, 1);
  EXPECT_EQ(pm.height, 1);
}

TEST(DocumentRender, PixelsAreRedGreenBlueOnWhite) {
  // A red square in the top-left quarter of a 100 x 100 pt page.
  auto doc = open_mini({MiniPage{100, 100, 0, "1 0 0 rg 0 50 50 50 re f"}});
  Pixmap pm = doc->page(0)->get_pixmap(72);
  ASSERT_EQ(pm.width, 100);
  auto px = [&](int x, int y) {
    const std::uint8_t* p = pm.samples.data() + y * pm.stride + x * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(10, 10), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(90, 90), (std::array<int, 3>{255, 255, 255}));
}

TEST(DocumentPages, RotationAndBoxes) {
  auto doc = open_mini({MiniPage{612, 792, 90}, MiniPage{700, 900, 0, "", "[50 100 350 500]"}});
  auto turned = doc->page(0);
  EXPECT_EQ(turned->rect(), Rect(0, 0, 792, 612));
  EXPECT_EQ(turned->rotation(), 90);
  EXPECT_EQ(turned->unrotated(), std::make_pair(612.0, 792.0));
  Pixmap pm = turned->get_pixmap(72);
  EXPECT_EQ(pm.width, 792);
  EXPECT_EQ(pm.height, 612);

  auto cropped = doc->page(1);
  EXPECT_EQ(cropped->rect(), Rect(0, 0, 300, 400));
  EXPECT_EQ(cropped->box(), (std::array<double, 4>{50, 100, 350, 500}));
  EXPECT_EQ(cropped->describe(), "page 1 of <memory>");
}

// The size an unreadable page is written at comes from its dictionary; a box
// whose numbers overflow a double tells none, and the page then takes its
// neighbour's size instead of an infinite one.
struct SizeCase {
  std::string what;
  std::string crop_box;
  std::optional<std::pair<double, double>> size;
};

SizeCase size_case(std::string what, std::string crop_box, std::optional<std::pair<double, double>> size) {
  return {std::move(what), std::move(crop_box), size};
}

TEST(DocumentPages, SizeFromTheDictionaryIsAFiniteArea) {
  const std::string past_double = std::string(400, '9') + ".5";  // parses to infinity
  const std::string near_max = std::string(308, '9') + ".0";     // finite, but twice it is not
  const std::vector<SizeCase> cases{
      size_case("a plain box", "[50 100 350 500]", std::pair{300.0, 400.0}),
      size_case("a box of no area", "[0 0 0 400]", std::nullopt),
      size_case("a coordinate past a double", "[0 0 " + past_double + " 792]", std::nullopt),
      size_case("ends whose distance is past a double", "[-" + near_max + " 0 " + near_max + " 792]", std::nullopt),
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = open_mini({MiniPage{612, 792, 0, "", c.crop_box}});
    EXPECT_EQ(doc->page_size(0), c.size);
  }
}

TEST(DocumentPages, IndexingAndOpenPageCache) {
  auto doc = open_mini(std::vector<MiniPage>(5));
  EXPECT_EQ(doc->page_count(), 5);
  EXPECT_EQ(doc->page(-1)->number(), 4);
  EXPECT_THROW(doc->page(5), std::out_of_range);
  EXPECT_THROW(doc->page(-6), std::out_of_range);
  try {
    doc->page(5);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "page not in document");
  }

  auto fresh = open_mini(std::vector<MiniPage>(5));
  for (int i : {0, 1, 2, 3}) fresh->page(i);
  EXPECT_EQ(fresh->open_page_indices(), (std::vector<int>{1, 2, 3}));
  fresh->page(1);
  EXPECT_EQ(fresh->open_page_indices(), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(fresh->page(3), fresh->page(3)) << "a cached page is handed out again";
}

TEST(DocumentPages, HeldPageOutlivesCacheButNotClose) {
  auto doc = open_mini(std::vector<MiniPage>(5));
  auto held = doc->page(0);
  for (int i : {1, 2, 3, 4}) doc->page(i);
  EXPECT_EQ(held->get_pixmap(10).width, 85) << "a page dropped from the cache but held still renders";
  doc->close();
  EXPECT_THROW(held->get_pixmap(10), std::runtime_error);
}

TEST(DocumentLifecycle, CloseIsFinalAndRepeatable) {
  auto doc = open_mini({MiniPage{}});
  doc->close();
  EXPECT_EQ(doc->page_count(), 0);
  try {
    doc->page(0);
    FAIL() << "indexing a closed document must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "document is encrypted");
  }
  doc->close();
}

TEST(DocumentKeys, SameInputSameKey) {
  qd::test::ScratchDir dir;
  const std::string pdf = qd::test::make_pdf({MiniPage{}});
  qd::test::write_file(dir / "a.pdf", pdf);
  auto a = open((dir / "a.pdf").string());
  auto b = open((dir / "a.pdf").string());
  auto m = open(bytes_of(pdf));
  EXPECT_EQ(a->key(), b->key());
  EXPECT_EQ(a->key().kind, "file");
  EXPECT_EQ(a->key().size, pdf.size());
  EXPECT_EQ(m->key().kind, "mem");
  EXPECT_EQ(m->key().sha1.size(), 40u);
  EXPECT_NE(a->key(), m->key());
  EXPECT_EQ(m->key(), open(bytes_of(pdf))->key());
  EXPECT_EQ(a->name(), (dir / "a.pdf").string());
}

TEST(DocumentOpen, BadInputFailsWithAClearMessage) {
  qd::test::ScratchDir dir;
  qd::test::write_file(dir / "empty.pdf", "");
  qd::test::write_file(dir / "garbage.pdf", std::string(4096, '\x7f'));
  qd::test::write_file(dir / "text.pdf", "Dear reader,\nthis is a letter, not a PDF.\n");
  const std::string pdf = qd::test::make_pdf({MiniPage{}});
  qd::test::write_file(dir / "cut.pdf", pdf.substr(0, 20));
  fs::create_directory(dir / "folder.pdf");

  struct Case {
    std::string file;
    std::string message_part;
  };
  const Case cases[] = {
      {"missing.pdf", "No such file"},   {"folder.pdf", "is a folder"}, {"empty.pdf", "not a PDF"},
      {"garbage.pdf", "not a PDF"},      {"text.pdf", "not a PDF"},     {"cut.pdf", "not a PDF"},
  };
  for (const Case& c : cases) {
    try {
      open((dir / c.file).string());
      ADD_FAILURE() << c.file << " opened";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.file << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
    }
  }
  EXPECT_THROW(Document(std::nullopt, std::nullopt), std::invalid_argument);
}

TEST(DocumentOpen, PasswordProtectedFileHasNoPages) {
  const fs::path file = qd::test::corpus_file("d22-chromium-brochure-aes256-user-password.pdf");
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
  auto doc = open(file.string());
  EXPECT_TRUE(doc->needs_pass());
  EXPECT_EQ(doc->page_count(), 0);
  EXPECT_TRUE(doc->pages().empty());
  EXPECT_THROW(doc->page(0), std::runtime_error);
}

TEST(DocumentOpen, FormsAreDrawn) {
  const fs::path file = qd::test::corpus_file("d05-vorsorgevollmacht-acroform.pdf");
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
  auto doc = open(file.string());
  EXPECT_TRUE(doc->has_forms());
  Pixmap with = doc->page(0)->get_pixmap(RenderOptions{50, true, std::nullopt});
  Pixmap without = doc->page(0)->get_pixmap(RenderOptions{50, false, std::nullopt});
  ASSERT_EQ(with.width, without.width);
  EXPECT_NE(with.samples, without.samples) << "the filled-in fields show only with annotations";
}

TEST(DocumentRender, OversizedRenderIsRefused) {
  auto doc = open_mini({MiniPage{14400, 14400}});
  EXPECT_THROW(doc->page(0)->get_pixmap(600), OutOfMemoryError);
  EXPECT_THROW(doc->page(0)->get_pixmap(0), std::invalid_argument);
}

TEST(PixmapBytes, FormatNamesIgnoreCase) {
  auto doc = open_mini({MiniPage{50, 50}});
  Pixmap pm = doc->page(0)->get_pixmap(72);
  const std::uint8_t png_sig[] = {0x89, 'P', 'N', 'G'};
  for (const char* name : {"png", "PNG", "unknown"}) {
    auto bytes = pm.tobytes(name);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), png_sig, 4), 0) << name;
  }
  for (const char* name : {"jpg", "Jpeg"}) {
    auto bytes = pm.tobytes(name);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF) << name;
    EXPECT_EQ(bytes[1], 0xD8) << name;
  }
}

TEST(Libraries, NamePdfium) {
  EXPECT_EQ(libraries().at("pdfium"), "chromium/7834");
}

}  // namespace
}  // namespace qd::pdf

namespace qd::pdf {
namespace {

// The pages of a document are those its tree leads to, whatever /Count
// claims and however the tree loops back; a file cut before its trailer
// still gives the pages it holds.
TEST(Document, PagesAreThoseTheTreeLeadsTo) {
  const std::string page_a = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  const std::string page_b = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>";
  struct Case {
    const char* what;
    std::string pdf;
    int pages;
  };
  const std::string whole = qd::test::make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page_a,
                                                        page_b});
  const std::vector<Case> cases{
      {"a sound tree", whole, 2},
      {"a /Count of two billion",
       qd::test::make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>", page_a, page_b}),
       2},
      {"a tree listing itself, counting a million",
       qd::test::make_pdf_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 2 0 R 4 0 R] /Count 1000000 >>", page_a, page_b}),
       2},
      {"cut before its cross-reference table", whole.substr(0, whole.find("xref")), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = qd::test::open_pdf_bytes(c.pdf);
    EXPECT_EQ(doc->page_count(), c.pages);
    for (int i = 0; i < c.pages; ++i) EXPECT_NO_THROW(doc->page(i));
  }
}

}  // namespace
}  // namespace qd::pdf
