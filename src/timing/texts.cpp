// The two texts of the timeline: a duration in hours and minutes, and the local clock time a copy is done.
#include <cstdio>
#include <limits>
#include <string>

#include "platform/clock.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

bool isLeap(long long y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The calendar day after the "YYYY-MM-DD" date, in the same form; "" when the text is not such a date.
// Counted on the calendar, not as 24 hours later, so a daylight-saving day of 23 or 25 hours still
// leads to the next date.
std::string nextDay(std::string_view date) {
  long long y = 0;
  int m = 0, d = 0;
  if (std::sscanf(std::string(date).c_str(), "%lld-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1) return {};
  if (++d > daysIn(y, m)) {
    d = 1;
    if (++m > 12) m = 1, ++y;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", y, m, d);
  return buf;
}

}  // namespace

std::string durationText(std::int64_t seconds) {
  if (seconds < 0) return "待估算";
  std::int64_t minutes = seconds / 60 + (seconds % 60 != 0);  // rounded up without overflowing
  char buf[64];
  if (minutes < 60) {
    std::snprintf(buf, sizeof buf, "%lld 分钟", static_cast<long long>(minutes));
  } else {
    std::snprintf(buf, sizeof buf, "%lld 小时 %lld 分钟", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
  }
  return buf;
}

std::string finishClock(std::chrono::system_clock::time_point now, std::int64_t seconds) {
  if (seconds < 0) return "待估算";
  auto unix = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  std::int64_t start = unix - platform::kAppleEpoch;
  std::int64_t at;
  if (__builtin_add_overflow(start, seconds, &at)) at = std::numeric_limits<std::int64_t>::max();
  // A refresh asks for many copies at one `now`: its two dates are worked out once per second of it.
  struct days {
    std::int64_t start = std::numeric_limits<std::int64_t>::min();
    std::string today, tomorrow;
  };
  thread_local days known;
  if (known.start != start) {
    std::string now = platform::stamp(start);  // local "YYYY-MM-DD HH:MM"
    known.today = now.substr(0, now.rfind(' '));
    known.tomorrow = nextDay(known.today);
    known.start = start;
  }
  std::string when = platform::stamp(at);
  auto cut = when.rfind(' ');
  std::string_view whenDay(when.data(), cut);
  std::string dayText;
  if (whenDay == known.today) {
    dayText = "今天";
  } else if (whenDay == known.tomorrow) {
    dayText = "明天";
  } else {
    dayText = std::string(whenDay);
  }
  return dayText + " " + when.substr(cut + 1);
}

}  // namespace sf::timing
