// A fixed time zone for tests of local dates and clocks: eight hours east of UTC without daylight saving, in
// the POSIX form "CST-8" that both the C library here and the Windows runtime read.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sf::test {

// Sets TZ for this process; nullptr removes it.
inline void setZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz : "");
  _tzset();
#else
  if (tz) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

// Sets the fixed zone for its lifetime and puts back the zone that was set before.
struct fixedZone {
  std::optional<std::string> saved;
  fixedZone() {
    if (const char* old = std::getenv("TZ")) saved = old;
    setZone("CST-8");
  }
  ~fixedZone() { setZone(saved ? saved->c_str() : nullptr); }
  fixedZone(const fixedZone&) = delete;
  fixedZone& operator=(const fixedZone&) = delete;
};

}  // namespace sf::test
