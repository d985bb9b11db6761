/*
 * Checks generated identifiers and the test that recognises them. Generated ones must have the
 * version 4 layout in upper case and not repeat, while isIdentifier and the shared regular
 * expression must give the same verdict on a table of good and bad texts.
 */
#include "platform/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/patterns.h"

namespace sf::platform {
namespace {

TEST(ids, uidHasTheVersion4ShapeInUpperCase) {
  std::set<std::string> seen;
  const auto& pattern = base::patterns().identifier;
  for (int i = 0; i < 10000; ++i) {
    std::string id = uid();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t pos : {8u, 13u, 18u, 23u}) ASSERT_EQ(id[pos], '-') << id;
    // Index 14 opens the third group and holds the version digit.
    ASSERT_EQ(id[14], '4') << id;
    // Index 19 opens the fourth group. The variant fixes its top two bits to 10, which leaves 8,
    // 9, A or B.
    ASSERT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    for (char c : id) ASSERT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
    ASSERT_TRUE(isIdentifier(id)) << id;
    // Only the first 200 identifiers also go through the regular expression; isIdentifier sees all
    // 10,000.
    if (i < 200) {
      ASSERT_TRUE(std::regex_match(id, pattern)) << id;
    }
    ASSERT_TRUE(seen.insert(id).second) << "duplicate " << id;
  }
}

TEST(ids, uidUsesEveryVariantDigit) {
  // Bits 4-5 of byte 8 come from the random source: all four variant digits show up.
  std::set<char> variants;
  // With four equally likely digits, the chance that 400 draws miss one is about 4 × 0.75^400,
  // roughly 4 in 10^50, so the test does not fail by chance.
  for (int i = 0; i < 400; ++i) variants.insert(uid()[19]);
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'A', 'B'}));
}

TEST(ids, identifierTestMatchesThePattern) {
  struct row {
    const char* text;
    bool ok;
  };
  const row rows[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},    // lower case accepted
      {"0f8fad5b-D9CB-469f-A165-70867728950e", true},    // mixed
      {"00000000-0000-0000-0000-000000000000", true},    // the test does not check the version
      {"0F8FAD5B-D9CB-469F-A165-70867728950", false},    // one digit short
      {"0F8FAD5B-D9CB-469F-A165-70867728950EA", false},  // one digit long
      {"0F8FAD5BD-9CB-469F-A165-70867728950E", false},   // dash moved
      {"0F8FAD5B-D9CB-469F-A165-70867728950G", false},   // not hexadecimal
      {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", false},
      {"0F8FAD5B D9CB 469F A165 70867728950E", false},
      {"0F8FAD5BD9CB469FA16570867728950E", false},
      {" 0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E\n", false},
      {"", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(isIdentifier(r.text), r.ok) << r.text;
    // regex_match must consume the whole text, so the rows with a leading space or trailing
    // newline fail here too. A change to either check that shifts its verdict on a row breaks this
    // test.
    EXPECT_EQ(std::regex_match(std::string(r.text), base::patterns().identifier), r.ok) << r.text;
  }
}

}  // namespace
}  // namespace sf::platform
