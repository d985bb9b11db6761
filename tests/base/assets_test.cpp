/*
 * Checks that an embedded file is found by its name with the folder in front, and that the list of
 * names is sorted and holds the style sheet.
 */
#include "base/assets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sf::base {
namespace {

TEST(assets, lookedUpByTheirNameUnderAssets) {
  auto css = asset("assets/style.css");
  ASSERT_TRUE(css);
  EXPECT_NE(css->find("font-family"), std::string_view::npos);
  EXPECT_FALSE(asset("style.css")) << "names carry the folder";
  EXPECT_FALSE(asset("assets/none.css"));

  auto names = assetNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "assets/style.css"), names.end());
}

}  // namespace
}  // namespace sf::base
