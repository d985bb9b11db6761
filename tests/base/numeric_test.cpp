/*
 * Checks the strict integer parser, which takes an optional sign and decimal digits and nothing
 * else, and the more lenient form reader, which trims blanks and applies a range.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace sf::base {
namespace {

TEST(numeric, parseIntegerTakesOnlyAWholeDecimalInteger) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct row {
    std::string_view text;
    std::optional<std::int64_t> want;
  } rows[] = {
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-7", std::nullopt},
      {"++7", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"7.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit three
  };
  for (const auto& r : rows) EXPECT_EQ(parseInteger(r.text), r.want) << r.text;
  // The form reading trims first and names the range.
  EXPECT_EQ(*integerIn("\u3000 42\t", 1, 99), 42);
  // -7 would lie inside the range, so it is the double sign that is refused here; the message
  // names the range all the same.
  EXPECT_EQ(integerIn("+-7", -10, 10).error().message, "请输入 -10 至 10 的整数");
}

}  // namespace
}  // namespace sf::base
