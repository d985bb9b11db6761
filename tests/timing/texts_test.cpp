#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "support/zone.h"
#include "timing/estimate.h"

namespace sf::timing {
namespace {

TEST(durationText, minutesRoundedUpThenHours) {
  struct row {
    std::int64_t seconds;
    const char* text;
  };
  const row rows[] = {
      {-1, "待估算"},
      {0, "0 分钟"},
      {1, "1 分钟"},
      {60, "1 分钟"},
      {61, "2 分钟"},
      {3540, "59 分钟"},
      {3541, "1 小时 0 分钟"},
      {3600, "1 小时 0 分钟"},
      {51000, "14 小时 10 分钟"},
      {90061, "25 小时 2 分钟"},
      {std::numeric_limits<std::int64_t>::max(), "2562047788015215 小时 31 分钟"},
  };
  for (const auto& r : rows) EXPECT_EQ(durationText(r.seconds), r.text) << r.seconds;
}

// A fixed zone for the clock texts: eight hours east of UTC, no daylight saving (a form both the C library
// here and the Windows runtime read), or another zone for one test.
class zone : public testing::Test {
 protected:
  static void set(const char* tz) { test::setZone(tz); }

  // A local date and time, plus a fraction of a second that the clock must drop.
  static std::chrono::system_clock::time_point at(const char* local) {
    auto apple = platform::localDate(local);
    EXPECT_TRUE(apple) << local;
    return std::chrono::system_clock::time_point(std::chrono::seconds(*apple + platform::kAppleEpoch)) +
           std::chrono::milliseconds(999);
  }

 private:
  test::fixedZone zone_;
};

TEST_F(zone, finishClockNamesTodayTomorrowOrTheDate) {
  struct row {
    const char* now;
    std::int64_t seconds;
    const char* text;
  };
  const row rows[] = {
      {"2026-03-10 23:30", 0, "今天 23:30"},
      {"2026-03-10 23:30", 1799, "今天 23:59"},
      {"2026-03-10 23:30", 1800, "明天 00:00"},
      {"2026-03-10 23:30", 3600, "明天 00:30"},
      {"2026-03-10 08:00", 57600 - 1, "今天 23:59"},
      {"2026-03-10 23:30", 86400 + 1800, "2026-03-12 00:00"},
      {"2026-01-31 22:15", 7200, "明天 00:15"},  // month end
      {"2026-02-28 23:00", 3600, "明天 00:00"},  // February of a common year
      {"2024-02-28 23:00", 3600, "明天 00:00"},  // ... and of a leap year
      {"2024-02-28 23:00", 86400 + 3600, "2024-03-01 00:00"},
      {"2026-04-30 20:00", 2 * 86400, "2026-05-02 20:00"},
      {"2026-12-31 23:59", 60, "明天 00:00"},  // year end
      {"2026-12-31 12:00", 3 * 86400, "2027-01-03 12:00"},
      {"2026-03-10 12:00", -1, "待估算"},
  };
  for (const auto& r : rows) EXPECT_EQ(finishClock(at(r.now), r.seconds), r.text) << r.now << " + " << r.seconds;
}

TEST_F(zone, finishClockDropsTheFractionBeforeAdding) {
  // 23:59:59.999 and one second later is midnight, not 00:00:00.999 rounded anywhere else.
  auto now = at("2026-03-10 23:59") + std::chrono::seconds(59);
  EXPECT_EQ(finishClock(now, 0), "今天 23:59");
  EXPECT_EQ(finishClock(now, 1), "明天 00:00");
}

TEST_F(zone, finishClockFarAwayStillShowsADate) {
  auto text = finishClock(at("2026-03-10 12:00"), std::numeric_limits<std::int64_t>::max());
  EXPECT_NE(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find("今天"), std::string::npos);
  EXPECT_EQ(text.find("明天"), std::string::npos);
}

#ifndef _WIN32
TEST_F(zone, tomorrowIsTheNextCalendarDayAcrossADaylightSavingChange) {
  set("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2026-03-29 has 23 hours here: an hour after 23:30 the day before is tomorrow although 24 hours later is
  // already the day after.
  EXPECT_EQ(finishClock(at("2026-03-28 23:30"), 3600), "明天 00:30");
  // 2026-10-25 has 25: 24 hours after 00:30 it is still today.
  EXPECT_EQ(finishClock(at("2026-10-25 00:30"), 86400), "今天 23:30");
}
#endif

}  // namespace
}  // namespace sf::timing
