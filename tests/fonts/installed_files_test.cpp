#include "fonts/installed_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qd::fonts {
namespace {

namespace fs = std::filesystem;

TEST(FontNameIndex, Lookup) {
  const NameIndex index = detail::build_name_index(
      {"Tahoma", "Noto Naskh Arabic", "DIN Next LT", "DIN Next LT Arabic Text", "DIN Next LT Arabic Text Wide",
       "DIN Next LT Arabic Text Thin", "Helvetica Neue", "Roboto Slab", "\u6977\u4F53"},
      {"/fonts/tahoma.ttf", "/fonts/NotoNaskhArabic-Regular.ttf", "/fonts/Noto_Sans--Arabic-Bold.otf"});
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Tahoma", "Tahoma"},  // a family wins over a file of the same name
      {"NotoNaskhArabic-Bold", "Noto Naskh Arabic"},
      {"NotoNaskhArabic-Regular", "NotoNaskhArabic Regular"},
      {"Noto_Sans_Arabic-Bold", "Noto Sans Arabic Bold"},
      {"Noto Sans Arabic", "Noto Sans Arabic Bold"},
      // The longest key of at least 8 characters; the Thin family's key is as
      // long as the Wide one's, and the earlier one wins.
      {"DINNextLTArabic-Medium", "DIN Next LT Arabic Text Wide"},
      {"DINNextLTArabicTextW", "DIN Next LT Arabic Text Wide"},
      {"Helvetic", "Helvetica Neue"},
      {"Helveti", std::nullopt},
      {"Roboto-Bold", std::nullopt},  // "roboto" is too short to match by prefix
      {"", std::nullopt},
      {"Unknown Sans", std::nullopt},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(lookup_in(index, name), family) << name;
}

TEST(FontNameIndex, EqualPrefixMatchesKeepIndexOrder) {
  const NameIndex index = detail::build_name_index({"Abcdefgh One", "Abcdefgh Two"}, {});
  EXPECT_EQ(lookup_in(index, "Abcdefgh"), "Abcdefgh One");
}

// The first file keeps a key, but a file's own name beats another file's name
// without its weight word: the plain family is measured in its regular cut.
TEST(FontNameIndex, FontPathsKeepFirstFileOwnNamesFirst) {
  const auto paths = detail::build_font_paths(
      {"/a/DejaVuSans-Bold.ttf", "/b/DejaVuSans.ttf", "/b/DejaVuSans-Bold.ttf", "/b/Foo-Bold.otf", "/b/+.ttf"});
  EXPECT_EQ(paths.at("dejavusansbold"), "/a/DejaVuSans-Bold.ttf");
  EXPECT_EQ(paths.at("dejavusans"), "/b/DejaVuSans.ttf");
  EXPECT_EQ(paths.at("foo"), "/b/Foo-Bold.otf");  // no regular cut: the bold one serves
  EXPECT_FALSE(paths.contains(""));
}

TEST(FontNameIndex, FontFilesByExtension) {
  const fs::path dir = fs::temp_directory_path() / ("qd_installed_files_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  for (const char* name : {"b.TTF", "a.otf", "sub/c.ttc", "d.OTC", "e.dfont", "f.pfb", "g.txt"}) {
    std::ofstream(dir / name) << "x";
  }
  std::vector<std::string> found;
  for (const fs::path& file : detail::font_files({dir, dir / "missing"})) {
    found.push_back(fs::relative(file, dir).string());
  }
  fs::remove_all(dir);
  EXPECT_EQ(found, (std::vector<std::string>{"a.otf", "b.TTF", "d.OTC", "e.dfont", "sub/c.ttc"}));
}

}  // namespace
}  // namespace qd::fonts
