/*
 * Turns text into numbers with differing answers to bad input: numeric gives 0, parseInteger none,
 * integerIn and amount a message for the user. Trailing characters are refused by each parser.
 */
#include "base/numeric.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/utf8.h"

namespace sf::base {

double numeric(std::string_view s) {
  // from_chars takes no leading plus sign.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  // from_chars also accepts "inf" and "nan", which become 0 here.
  if (!std::isfinite(v) || v <= 0) return 0;
  return v;
}

// "+-5" keeps its plus and is refused; stripping it would let "-5" through.
std::optional<std::int64_t> parseInteger(std::string_view s) {
  // from_chars takes "-" but not "+".
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<std::int64_t> integerIn(std::string_view text, std::int64_t low, std::int64_t high) {
  auto v = parseInteger(trimSpace(text));
  if (!v || *v < low || *v > high)
    return fail("请输入 " + std::to_string(low) + " 至 " + std::to_string(high) + " 的整数");
  return *v;
}

Result<double> amount(std::string_view text) {
  // A plain decimal number: digits with an optional sign, point and exponent; nothing around it.
  std::string s(text);
  // Limiting the characters keeps out forms strtod would accept: leading white space, "inf", "nan"
  // and hexadecimal.
  bool shape = !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos &&
               s.find_first_of("0123456789") != std::string::npos;
  char* end = nullptr;
  // strtod does not clear errno on success, so an old ERANGE would refuse a good amount.
  errno = 0;
  double v = shape ? std::strtod(s.c_str(), &end) : -1;
  if (!shape || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v) || v < 0 || v > 1e9)
    return fail("请填写有效金额");
  return v;
}

}  // namespace sf::base
