/*
 * Checks the Word package builder against its saved output: EMU to twip rounding, section
 * handling, image parts, XML fragments and saving. Each test builds a DocxPackage, adds content
 * through parse_fragment with insert_before_final_section or append, saves it into a ScratchDir
 * and reads the zip back. It then compares the text of word/document.xml or zip entry metadata,
 * and runs docx_problems as a separate soundness check. Fragments are parsed by the package they
 * go into, because elements from another package are refused.
 */
#include "engine/docx_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>

#include "support/docx_check.h"
#include "support/test_support.h"

namespace qd::engine {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Saves to a fixed name in the scratch folder and returns the main document part, so each call
// overwrites the previous probe.
std::string document_xml(const DocxPackage& package, const ScratchDir& dir) {
  const auto path = dir / "probe.docx";
  package.save(path);
  return test::read_zip(path).at("word/document.xml");
}

// Lists bare file names so that a test can check that a save left nothing else behind.
std::vector<std::string> entries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(EmuToTwips, RoundsToTheNearestTwentiethOfAPoint) {
  struct Case {
    std::int64_t emu;
    std::int64_t twips;
  };
  // One twip is 635 EMU (12700 per point, 20 twips per point): 228600 / 635 = 360; 6667 / 635 ≈
  // 10.499 rounds to 10 and 6668 ≈ 10.501 to 11; 7560000 / 635 ≈ 11905.5 gives 11906.
  const Case cases[] = {{0, 0}, {228600, 360}, {635 * 10 + 317, 10}, {635 * 10 + 318, 11}, {7560000, 11906}};
  for (const auto& [emu, twips] : cases) EXPECT_EQ(emu_to_twips(emu), twips) << emu;
}

TEST(DocxPackage, AddSectionClosesTheCurrentOneAndStartsFromACopy) {
  DocxPackage package;
  package.first_section().set_margins({228600, 228600, 228600, 228600, 0, 0});
  auto first = package.final_section();
  first.set_page_size(7772400, 10058400);  // 612 x 792 pt
  first.set_orientation(Orientation::portrait);
  package.insert_before_final_section(package.parse_fragment("<w:p><w:r><w:t>one</w:t></w:r></w:p>"));

  // The new section starts as a copy of the one just closed, so it keeps the 360-twip margins set
  // on the first section; its page is 10693400 / 635 = 16840 by 7556500 / 635 = 11900 twips.
  auto second = package.add_section();
  second.set_page_size(10693400, 7556500);  // 842 x 595 pt
  second.set_orientation(Orientation::landscape);
  package.insert_before_final_section(package.parse_fragment("<w:p><w:r><w:t>two</w:t></w:r></w:p>"));

  // The closed section's handle still refers to it, now inside the closing paragraph.
  EXPECT_EQ(package.first_section().node(), first.node());
  // The closed sectPr now sits in the w:pPr of a new paragraph, so its grandparent is that w:p.
  EXPECT_EQ(std::string(first.node().parent().parent().name()), "w:p");

  ScratchDir dir;
  const std::string xml = document_xml(package, dir);
  const std::string margins =
      R"(<w:pgMar w:top="360" w:right="360" w:bottom="360" w:left="360" w:header="0" w:footer="0" w:gutter="0"/>)";
  // Only the final sectPr, the one that begins the second section, carries type nextPage; the
  // first page's 7772400 by 10058400 EMU become 12240 by 15840 twips.
  const std::string expected_body =
      "<w:body>"
      "<w:p><w:r><w:t>one</w:t></w:r></w:p>"
      R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="12240" w:h="15840" w:orient="portrait"/>)" +
      margins +
      R"(<w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr></w:pPr></w:p>)"
      "<w:p><w:r><w:t>two</w:t></w:r></w:p>"
      R"(<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="16840" w:h="11900" w:orient="landscape"/>)" +
      margins +
      R"(<w:cols w:space="720"/><w:docGrid w:linePitch="360"/></w:sectPr>)"
      "</w:body>";
  EXPECT_NE(xml.find(expected_body), std::string::npos) << xml;
  EXPECT_TRUE(test::docx_problems(dir / "probe.docx").empty());
}

TEST(DocxPackage, PageSizeMustBePositive) {
  DocxPackage package;
  EXPECT_THROW(package.final_section().set_page_size(0, 100), std::invalid_argument);
  EXPECT_THROW(package.final_section().set_page_size(100, -1), std::invalid_argument);
}

TEST(DocxPackage, IdenticalImagesShareAPartAndImagesAreStored) {
  const auto grey = test::make_png(64, 64, 0x80);
  const auto white = test::make_png(64, 64, 0xFF);
  DocxPackage package;
  const std::string a = package.add_image_view(grey);
  // The same bytes passed through add_image_view and through add_image give the same relationship
  // id, so one part serves both.
  const std::string b = package.add_image(std::vector<std::uint8_t>(grey));
  const std::string c = package.add_image(std::vector<std::uint8_t>(white));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (const auto& rid : {a, c}) {
    package.insert_before_final_section(
        package.parse_fragment(R"(<w:p><w:r><w:drawing><a:blip r:embed=")" + rid + R"("/></w:drawing></w:r></w:p>)"));
  }

  ScratchDir dir;
  const auto path = dir / "images.docx";
  package.save(path);
  EXPECT_TRUE(test::docx_problems(path).empty());

  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  int images = 0;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    const std::string name = stat.name;
    const bool png = name.ends_with(".png");
    images += png ? 1 : 0;
    // PNG parts are stored without compression, while every other entry is deflated.
    EXPECT_EQ(stat.comp_method, png ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << name;
  }
  zip_discard(archive);
  EXPECT_EQ(images, 2);
  const auto parts = test::read_zip(path);
  // Image parts are numbered in the order in which each image was first added.
  EXPECT_EQ(parts.at("word/media/image1.png"), std::string(grey.begin(), grey.end()));
  EXPECT_EQ(parts.at("word/media/image2.png"), std::string(white.begin(), white.end()));
}

TEST(DocxPackage, RefusesBytesThatAreNotPng) {
  DocxPackage package;
  // These bytes begin with a JPEG signature; an empty vector is refused as well.
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  EXPECT_THROW(package.add_image_view(jpeg), std::invalid_argument);
  EXPECT_THROW(package.add_image({}), std::invalid_argument);
}

TEST(DocxPackage, BadFragmentsThrowAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    const char* xml;
  };
  const Case cases[] = {
      {"unclosed element", "<w:p><w:r>"}, {"two elements", "<w:p/><w:p/>"}, {"text only", "just text"}, {"empty", ""},
      {"mismatched tags", "<w:p></w:r>"},
  };
  DocxPackage package;
  // Each case must throw, including the empty string and two top-level elements, since a fragment
  // has to be exactly one element.
  for (const auto& c : cases) EXPECT_THROW(package.parse_fragment(c.xml), std::runtime_error) << c.name;
  // A good fragment after the failures is still parsed alone.
  package.insert_before_final_section(package.parse_fragment("<w:p/>"));
  ScratchDir dir;
  const std::string xml = document_xml(package, dir);
  EXPECT_NE(xml.find("<w:body><w:p/><w:sectPr>"), std::string::npos) << xml;
  // Nothing from the failed parses may reach the body, and the text staging must appear nowhere in
  // the saved part.
  EXPECT_EQ(xml.find("staging"), std::string::npos);
  EXPECT_TRUE(test::docx_problems(dir / "probe.docx").empty());
}

TEST(DocxPackage, FragmentsKeepPrefixesAndLoseOnlyRedundantDeclarations) {
  DocxPackage package;
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  auto paragraph = package.parse_fragment(R"(<w:p xmlns:w=")" + w +
                                          R"(" xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml">)"
                                          R"(<w:pPr><w:spacing w:line="20"/></w:pPr></w:p>)");
  // A run whose own prefix means something else keeps its declaration.
  auto odd = package.parse_fragment(R"(<w:r xmlns:a="urn:other"><a:x xmlns:a="urn:other"/></w:r>)");
  // This run redeclares prefix a with a URI of its own, and both of its declarations must survive
  // into the output.
  DocxPackage::append(paragraph, odd);
  DocxPackage::append(paragraph, package.parse_fragment(R"(<w:r><w:t xml:space="preserve"> </w:t></w:r>)"));
  package.insert_before_final_section(paragraph);

  ScratchDir dir;
  const std::string xml = document_xml(package, dir);
  // The w declaration, which repeats the document's own, is dropped, while the w14 declaration is
  // kept.
  EXPECT_NE(xml.find(R"(<w:p xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:pPr>)"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<w:r xmlns:a="urn:other"><a:x xmlns:a="urn:other"/></w:r>)"), std::string::npos) << xml;
  // The xml:space attribute and the single space it protects come through unchanged.
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve"> </w:t>)"), std::string::npos) << xml;
  EXPECT_TRUE(test::docx_problems(dir / "probe.docx").empty());
}

TEST(DocxPackage, ElementsOfAnotherPackageAreRefused) {
  DocxPackage package;
  DocxPackage other;
  const auto foreign = other.parse_fragment("<w:p/>");
  // Both insertion paths refuse an element that was parsed by another package.
  EXPECT_THROW(package.insert_before_final_section(foreign), std::runtime_error);
  EXPECT_THROW(DocxPackage::append(package.parse_fragment("<w:p/>"), foreign), std::runtime_error);
}

TEST(DocxPackage, SaveReplacesAnExistingFile) {
  ScratchDir dir;
  const auto path = dir / "out.docx";
  test::write_file(path, "not a zip at all");
  DocxPackage package;
  package.save(path);
  EXPECT_TRUE(test::docx_problems(path).empty());
  // Only the target remains, so no temporary file is left beside it.
  EXPECT_EQ(entries_in(dir.path()), std::vector<std::string>{"out.docx"});
}

TEST(DocxPackage, FailedSaveThrowsNamingThePathAndLeavesNoFile) {
  ScratchDir dir;
  fs::create_directory(dir / "taken.docx");
  // One target has no parent folder and the other is an existing directory, so both saves must
  // fail.
  const fs::path targets[] = {dir / "missing" / "out.docx", dir / "taken.docx"};
  DocxPackage package;
  for (const auto& target : targets) {
    try {
      package.save(target);
      ADD_FAILURE() << "saved to " << target;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
  }
  // The folder still holds only taken.docx, and that directory is still empty.
  EXPECT_EQ(entries_in(dir.path()), std::vector<std::string>{"taken.docx"});
  EXPECT_TRUE(fs::is_empty(dir / "taken.docx"));
}

}  // namespace
}  // namespace qd::engine
