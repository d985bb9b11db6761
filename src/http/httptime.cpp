/*
 * Converts between UTC time points of whole seconds and the textual dates of HTTP. Formatting
 * splits the time into a day and a time of day and prints one fixed layout. Parsing tries three
 * layouts in turn, each with a fresh cursor over the whole text; the first that fits to the last
 * byte hands its numbers to make(), which checks their ranges.
 */
#include "http/httptime.h"

#include <array>
#include <cstdio>

namespace sf::http {

namespace {

using namespace std::chrono;

// The order matters: weekday::c_encoding() counts from Sunday as 0 and indexes this table.
// formatHttpTime passes data() to %s, which works because the entries view whole string literals,
// ended by a null byte.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the text with the pieces the three formats are made of.
struct cursor {
  std::string_view s;
  // Once false it stays false and later steps consume nothing, so a caller can run through a whole
  // layout and test it once at the end.
  bool ok = true;

  void lit(std::string_view l) {
    if (ok && s.starts_with(l)) {
      s.remove_prefix(l.size());
    } else {
      ok = false;
    }
  }
  int digits(int n, bool spacePadded = false) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (!ok || s.empty()) return ok = false, 0;
      char c = s.front();
      // Only the first place may be blank, as in asctime's day: " 6" gives 6.
      if (spacePadded && i == 0 && c == ' ') {
        s.remove_prefix(1);
        continue;
      }
      if (c < '0' || c > '9') return ok = false, 0;
      v = v * 10 + (c - '0');
      s.remove_prefix(1);
    }
    return v;
  }
  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (ok && s.starts_with(names[i])) {
        s.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
};

std::optional<sysSeconds> make(int y, int mon, int d, int h, int mi, int sec) {
  // mon is an index into kMonths, counted from 0, while chrono counts months from 1. ymd.ok() then
  // refuses days the month does not have, such as 30 Feb.
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mon + 1)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return sysSeconds(sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(sec));
}

void clock(cursor& c, int& h, int& mi, int& sec) {
  h = c.digits(2);
  c.lit(":");
  mi = c.digits(2);
  c.lit(":");
  sec = c.digits(2);
}

}  // namespace

std::string formatHttpTime(sysSeconds t) {
  // floor rounds towards the past, so t - days is never negative, even before 1970. For 784111777
  // it gives day 9075 and leaves 31777 seconds, which is 08:49:37. The type is written in full
  // because the new variable already hides the name days here.
  auto days = floor<std::chrono::days>(t);
  year_month_day ymd{days};
  hh_mm_ss hms{t - days};
  weekday wd{days};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()].data(),
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1].data(),
                static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<sysSeconds> parseHttpTime(std::string_view s) {
  int y = 0, mon = 0, d = 0, h = 0, mi = 0, sec = 0;
  {  // Sun, 06 Nov 1994 08:49:37 GMT
    cursor c{s};
    c.name(kDays);
    c.lit(", ");
    d = c.digits(2);
    c.lit(" ");
    mon = c.name(kMonths);
    c.lit(" ");
    y = c.digits(4);
    c.lit(" ");
    clock(c, h, mi, sec);
    c.lit(" GMT");
    // Once the layout fits, make() has the last word: an impossible date gives nullopt without
    // trying the other layouts.
    if (c.ok && c.s.empty()) return make(y, mon, d, h, mi, sec);
  }
  {  // Sunday, 06-Nov-94 08:49:37 GMT
    cursor c{s};
    c.name(kLongDays);
    c.lit(", ");
    d = c.digits(2);
    c.lit("-");
    mon = c.name(kMonths);
    c.lit("-");
    y = c.digits(2);
    // Two-digit years from 69 to 99 fall in the 1900s and 00 to 68 in the 2000s: 94 gives 1994, 68
    // gives 2068.
    y += y >= 69 ? 1900 : 2000;
    c.lit(" ");
    clock(c, h, mi, sec);
    c.lit(" GMT");
    if (c.ok && c.s.empty()) return make(y, mon, d, h, mi, sec);
  }
  {  // Sun Nov  6 08:49:37 1994
    cursor c{s};
    c.name(kDays);
    c.lit(" ");
    mon = c.name(kMonths);
    c.lit(" ");
    d = c.digits(2, true);
    c.lit(" ");
    clock(c, h, mi, sec);
    c.lit(" ");
    y = c.digits(4);
    if (c.ok && c.s.empty()) return make(y, mon, d, h, mi, sec);
  }
  return std::nullopt;
}

}  // namespace sf::http
