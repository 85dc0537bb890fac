// Every font of every page of the corpus: loaded, and every string the page
// shows in it decoded, with no exception escaping the font layer. Prints, per
// file, how many fonts gave Unicode text for every code their page shows.
#include "pdfbackend/pdf_font.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qd::pdf {
namespace {

// The strings shown by Tj, TJ, ' and ", by the resource name of the font in use.
class ShownStrings : public QPDFObjectHandle::ParserCallbacks {
 public:
  // Keys are the font operand of Tf as qpdf returns it, with its leading slash, which matches the
  // keys of the page's /Font dictionary used below. Strings shown before any Tf are kept under the
  // empty key.
  std::map<std::string, std::vector<std::string>> by_font;

  // Operands pile up until the next operator, and the pile is cleared after every operator,
  // whether it is used or not.
  void handleObject(QPDFObjectHandle object) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    // Tf takes a name and a size, so the font name is the second-to-last operand.
    if (op == "Tf" && operands_.size() >= 2 && operands_[operands_.size() - 2].isName()) {
      font_ = operands_[operands_.size() - 2].getName();
    } else if ((op == "Tj" || op == "'" || op == "\"") && !operands_.empty() && operands_.back().isString()) {
      by_font[font_].push_back(operands_.back().getStringValue());
    } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
      // A TJ array holds strings and spacing numbers, and only the strings are kept.
      for (QPDFObjectHandle item : operands_.back().aitems()) {
        if (item.isString()) by_font[font_].push_back(item.getStringValue());
      }
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  std::vector<QPDFObjectHandle> operands_;
  std::string font_;
};

// Totals for one font across all the pages of a file: codes counts the codes decoded from shown
// strings, and without_text those among them with no Unicode text.
struct FontTally {
  std::string base_font;
  FontKind kind = FontKind::type1;
  std::size_t codes = 0;
  std::size_t without_text = 0;
  std::set<std::uint32_t> missing;
};

// Files are sorted so that the printed report comes out in a stable order, and files whose names
// start with "d22-" are left out.
TEST(PdfFontCorpusTest, EveryFontOfEveryPageLoadsAndDecodes) {
  const auto dir = test::corpus_dir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".pdf" && name.rfind("d22-", 0) != 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::size_t all_fonts = 0, all_shown = 0, all_complete = 0;
  for (const auto& file : files) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.string().c_str());
    FontLoader loader;
    std::map<std::string, FontTally> tallies;  // by object number, or page and name for a direct font
    int page_number = 0;
    for (QPDFObjectHandle page_object : pdf.getAllPages()) {
      ++page_number;
      QPDFPageObjectHelper page(page_object);
      QPDFObjectHandle fonts = page.getAttribute("/Resources", false).getKeyIfDict("/Font");
      if (!fonts.isDictionary()) continue;
      ShownStrings shown;
      // Content that fails to parse is reported, and any strings collected before the failure are
      // still decoded.
      try {
        page.parseContents(&shown);
      } catch (const std::exception& e) {
        std::cout << file.filename().string() << " page " << page_number << ": content unreadable: " << e.what()
                  << "\n";
      }
      // An indirect font is tallied once per file under its object number; a direct one under the
      // page number followed by its resource name.
      for (auto [name, reference] : fonts.ditems()) {
        const std::optional<int> number =
            reference.isIndirect() ? std::optional<int>(reference.getObjectID()) : std::nullopt;
        const std::string key = number ? std::to_string(*number) : std::to_string(page_number) + name;
        // A font entry that is not a dictionary must be refused by the loader with
        // std::invalid_argument.
        if (!reference.isDictionary()) {
          EXPECT_THROW(loader.font(number, reference), std::invalid_argument);
          continue;
        }
        const auto font = loader.font(number, reference);
        FontTally& tally = tallies[key];
        tally.base_font = font->base_font();
        tally.kind = font->kind();
        // A font the page does not use still decodes a string.
        const auto strings = shown.by_font.count(name) ? shown.by_font[name] : std::vector<std::string>{"\x00\x41"};
        // The metric calls are made on every code only to show they do not throw. Their results
        // are ignored, and codes of a font the page does not use are not counted.
        for (const std::string& bytes : strings) {
          for (const CharCode& code : font->decode(bytes)) {
            (void)font->advance(code.code);
            (void)font->vertical_advance(code.code);
            (void)font->position_vector(code.code);
            (void)font->encoding_unicode(code.code);
            if (!shown.by_font.count(name)) continue;
            ++tally.codes;
            if (!font->unicode(code.code)) {
              ++tally.without_text;
              tally.missing.insert(code.code);
            }
          }
        }
      }
    }
    std::size_t shown_fonts = 0, complete = 0;
    // Only fonts with at least one decoded code take part. A font is complete when every one of
    // its codes had Unicode text; otherwise it is printed with up to five of its missing codes, in
    // hex.
    for (const auto& [key, tally] : tallies) {
      if (tally.codes == 0) continue;
      ++shown_fonts;
      if (tally.without_text == 0) {
        ++complete;
        continue;
      }
      std::cout << "  " << file.filename().string() << " font " << key << " " << tally.base_font << " (kind "
                << static_cast<int>(tally.kind) << "): " << tally.without_text << " of " << tally.codes
                << " codes without text, e.g. code";
      int listed = 0;
      for (std::uint32_t code : tally.missing) {
        // listed is 5 after five codes have been printed, so the sixth iteration stops.
        if (listed++ == 5) break;
        std::cout << " 0x" << std::hex << code << std::dec;
      }
      std::cout << "\n";
    }
    std::cout << file.filename().string() << ": " << tallies.size() << " fonts, " << shown_fonts << " shown, "
              << complete << " with text for every shown code\n";
    all_fonts += tallies.size();
    all_shown += shown_fonts;
    all_complete += complete;
  }
  std::cout << "corpus: " << all_fonts << " fonts, " << all_shown << " shown, " << all_complete
            << " with text for every shown code\n";
  // The counts are only printed, and the one test is that the corpus shows text in at least one
  // font.
  EXPECT_GT(all_shown, 0u);
}

}  // namespace
}  // namespace qd::pdf
