#include "platform/clock.h"
#include "support/zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace sf::platform {
namespace {

// Runs each test in a fixed zone eight hours east of UTC without daylight saving. The POSIX form
// "CST-8" is understood by both the C library here and the Windows runtime.
class clockTest : public testing::Test {
  test::fixedZone zone_;
};

TEST_F(clockTest, appleSecondsCountFrom2001) {
  EXPECT_EQ(appleNow(), unixNow() - 978307200);  // may tick between the calls only in theory
  EXPECT_GT(appleNow(), 788918700);              // after 2026-01-01
}

TEST_F(clockTest, stampShowsLocalDateAndMinute) {
  EXPECT_EQ(stamp(0), "2001-01-01 08:00");
  EXPECT_EQ(stamp(788918700), "2026-01-01 08:05");
  EXPECT_EQ(stamp(788918700 + 59), "2026-01-01 08:05");  // seconds are cut, not rounded
  EXPECT_EQ(stamp(730915140), "2024-02-29 23:59");
  EXPECT_EQ(stamp(-978307200), "1970-01-01 08:00");
}

TEST_F(clockTest, stampOfInstantsTheCLibraryCannotShowStillHasTheShape) {
  std::string far = stamp(INT64_MAX);
  EXPECT_GE(far.size(), 16u);
  EXPECT_EQ(far.substr(far.size() - 6, 1), " ");
}

TEST_F(clockTest, localDateReadsTheStampForm) {
  struct row {
    const char* text;
    std::int64_t apple;
  };
  const row rows[] = {
      {"2026-01-01 08:05", 788918700}, {"2026-01-01T08:05", 788918700},  // the form a date-time input sends
      {"2026-01-01 8:05", 788918700},                                    // the hour alone may have one digit
      {"2026-01-01T8:05", 788918700},  {"2024-02-29 23:59", 730915140},
      {"2001-01-01 08:00", 0},         {"2001-01-01 07:59", -60},
  };
  for (const auto& r : rows) {
    auto got = localDate(r.text);
    ASSERT_TRUE(got) << r.text << ": " << got.error().message;
    EXPECT_EQ(*got, r.apple) << r.text;
  }
}

TEST_F(clockTest, localDateRejectsOtherFormsAndImpossibleDates) {
  const char* bad[] = {
      "",
      "2026-13-01 00:00",
      "2026-00-10 00:00",
      "2026-02-30 10:00",
      "2025-02-29 10:00",  // not a leap year
      "2100-02-29 10:00",  // centuries are not leap years
      "2026-04-31 10:00",
      "2026-01-00 10:00",
      "2026-01-01 24:00",
      "2026-01-01 23:60",
      "2026-1-1 1:00",  // only the hour may be short
      "2026-01-01 08:5",
      "2026-01-01 008:05",
      "26-01-01 08:05",
      "2026-01-01 08:05:00",  // no seconds
      "2026-01-01 08:05 ",
      " 2026-01-01 08:05",
      "2026-01-01 08:05x",
      "2026-01-01",
      "2026/01/01 08:05",
      "2026-01-01  8:05",
      "2026-01-01t08:05",  // only the capital T is a separator
      "２０２６-01-01 08:05",
  };
  for (const char* text : bad) {
    auto got = localDate(text);
    EXPECT_FALSE(got) << '"' << text << "\" read as " << (got ? *got : 0);
    if (!got) {
      EXPECT_FALSE(got.error().message.empty());
    }
  }
  EXPECT_TRUE(localDate("2000-02-29 10:00"));
}

TEST_F(clockTest, stampAndLocalDateRoundTrip) {
  std::mt19937_64 rng(2026);
  // From 1971 to 2099: both directions hold minute for minute.
  std::uniform_int_distribution<std::int64_t> when(-946'000'000, 3'100'000'000);
  for (int i = 0; i < 5000; ++i) {
    std::int64_t t = when(rng);
    std::string text = stamp(t);
    auto back = localDate(text);
    ASSERT_TRUE(back) << text;
    std::int64_t minute = t - ((t % 60) + 60) % 60;
    ASSERT_EQ(*back, minute) << text;
    ASSERT_EQ(stamp(*back), text);
  }
}

}  // namespace
}  // namespace sf::platform
