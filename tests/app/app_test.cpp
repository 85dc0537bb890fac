#include "app/app.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qd::app {
namespace {

namespace fs = std::filesystem;

TEST(Packaging, InstalledCopyHasItsDataBesideItsBinFolder) {
  qd::test::ScratchDir prefix;
  fs::create_directories(prefix / "bin");
  EXPECT_FALSE(packaging_of(prefix / "bin" / "quirelle-davoz").packaged) << "no data folder yet";

  fs::create_directories(prefix.path() / "share" / "quirelle-davoz");
  const Packaging installed = packaging_of(prefix / "bin" / "quirelle-davoz");
  EXPECT_TRUE(installed.packaged);
  EXPECT_EQ(installed.data_dir, prefix.path() / "share" / "quirelle-davoz");

  EXPECT_FALSE(packaging_of(prefix / "bin" / "other-program").packaged);
  EXPECT_FALSE(packaging_of(prefix / "build" / "quirelle-davoz").packaged);
}

}  // namespace
}  // namespace qd::app
