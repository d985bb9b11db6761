#include "base/numeric.h"

#include <charconv>
#include <cmath>

namespace sf::base {

double numeric(std::string_view s) {
  // from_chars takes no leading plus sign.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  if (!std::isfinite(v) || v <= 0) return 0;
  return v;
}

}  // namespace sf::base
