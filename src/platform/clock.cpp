/*
 * Turns whole-second timestamps into local date text and back. Unix time is the meeting point: the
 * offset kAppleEpoch is added on the way to text and subtracted on the way to a stored value.
 * Writing asks the C library first and falls back to plain calendar arithmetic in UTC; reading
 * checks shape, then calendar, and only then lets mktime apply the time zone.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace sf::platform {
namespace {

bool toLocal(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

bool isLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian), for instants the C library cannot
// convert (far past or future, or before 1970 where Windows refuses): shown in UTC then.
void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  // Counts from 0000-03-01, so that a leap day ends its year, and splits the count into 400-year
  // eras of 146097 days. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1
  // January 1970.
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

std::string format(std::int64_t y, int mo, int d, int h, int mi) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(y), mo, d, h, mi);
  return buf;
}

// Reads exactly `width` digits, or 1 to `width` when `flexible`.
bool digits(std::string_view& s, int width, bool flexible, int& value) {
  int n = 0;
  value = 0;
  while (n < width && n < static_cast<int>(s.size()) && s[n] >= '0' && s[n] <= '9') {
    value = value * 10 + (s[n] - '0');
    ++n;
  }
  if (n == 0 || (!flexible && n != width)) return false;
  // Digits are consumed only on success. With width 2 and flexible set, "8:05" yields 8 and leaves
  // ":05".
  s.remove_prefix(n);
  return true;
}

bool literal(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::int64_t unixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t appleNow() {
  return unixNow() - kAppleEpoch;
}

std::string stamp(std::int64_t appleSeconds) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Saturates instead of overflowing for timestamps near the top of the range.
  std::int64_t unix = appleSeconds > kMax - kAppleEpoch ? kMax : appleSeconds + kAppleEpoch;
  std::tm tm{};
  // The round trip through time_t catches values that a narrower time_t cannot hold.
  if (static_cast<std::time_t>(unix) == unix && toLocal(static_cast<std::time_t>(unix), tm)) {
    return format(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  }
  std::int64_t days = unix / 86400, secs = unix % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1, second
  // 86399, shown as 1969-12-31 23:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  std::int64_t y;
  int m, d;
  civilFromDays(days, y, m, d);
  return format(y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs % 3600 / 60));
}

Result<std::int64_t> localDate(std::string_view text) {
  std::string t(text);
  for (char& c : t) {
    if (c == 'T') c = ' ';
  }
  std::string_view s = t;
  int year, month, day, hour, minute;
  // Each step consumes its part of s, so the order is the format; the final empty test refuses
  // trailing text.
  bool shaped = digits(s, 4, false, year) && literal(s, '-') && digits(s, 2, false, month) && literal(s, '-') &&
                digits(s, 2, false, day) && literal(s, ' ') && digits(s, 2, true, hour) && literal(s, ':') &&
                digits(s, 2, false, minute) && s.empty();
  if (!shaped) return fail("日期格式应为 YYYY-MM-DD HH:MM");
  // The month range must be tested before daysIn, which uses the month as an array index.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59) {
    return fail("日期不存在");
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;  // let the zone decide; a time inside a daylight-saving gap is moved past it
  tm.tm_wday = -1;   // mktime sets it on success; -1 is also a valid result, so it tells failure apart
  std::time_t u = std::mktime(&tm);
  if (u == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return fail("日期超出可表示的范围");
  return static_cast<std::int64_t>(u) - kAppleEpoch;
}

}  // namespace sf::platform
