#include "app/links.h"

#include <gtest/gtest.h>

#include <set>

namespace qd::app {
namespace {

TEST(Links, TableHoldsThreeFormatsFiveOptionsAndThreePanelRows) {
  ASSERT_EQ(LOCKED_FEATURES.size(), 11u);
  EXPECT_EQ(features("format").size(), 3u);
  EXPECT_EQ(features("option").size(), 5u);
  EXPECT_EQ(features("about").size(), 3u);
  std::set<std::string> keys;
  for (const Feature& f : LOCKED_FEATURES) {
    EXPECT_TRUE(keys.insert(f.key).second) << "duplicate key " << f.key;
    EXPECT_FALSE(f.title.empty());
    EXPECT_EQ(f.description.back(), '.') << f.key;
    // The panels give a description two lines of 11-pixel text beside the title.
    EXPECT_LE(f.description.size(), 100u) << f.key;
  }
}

TEST(Links, LookupsFollowTheTable) {
  const auto options = features("option");
  EXPECT_EQ(options.front().key, LOCKED_FEATURES[3].key) << "table order";
  for (std::size_t i = 0; i < LOCKED_FEATURES.size(); ++i) {
    EXPECT_EQ(&feature(LOCKED_FEATURES[i].key), &LOCKED_FEATURES[i]);
    EXPECT_EQ(feature_index(LOCKED_FEATURES[i]), static_cast<int>(i));
  }
  EXPECT_THROW(feature("no-such-feature"), std::out_of_range);
  EXPECT_TRUE(features("elsewhere").empty());
}

TEST(Links, BothLinksAreAbsentUntilTheWebsiteIsLive) {
  EXPECT_FALSE(link_for(SUPPORT_PURPOSE).has_value());
  EXPECT_FALSE(link_for(UPGRADE_PURPOSE).has_value());
  EXPECT_EQ(coming_soon("anything else"), coming_soon(UPGRADE_PURPOSE));
  EXPECT_EQ(locked_message(LOCKED_FEATURES[0]),
            (Note{LOCKED_FEATURES[0].title + " is part of Quirelle RAREDUVU", LOCKED_FEATURES[0].description}));
}

}  // namespace
}  // namespace qd::app
