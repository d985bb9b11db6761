#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace sf::base {

// A tolerant decimal number: the text as a 64-bit float (one leading "+" allowed); anything that does
// not parse whole, an infinite result, NaN or a negative number gives 0.
double numeric(std::string_view text);

// A decimal integer written whole: digits with one optional sign ("+" or "-"), nothing around them; none
// when it is anything else or beyond the 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text);

// A form's whole number: the text without surrounding white space must be a decimal integer from low to
// high inclusive; otherwise "请输入 %d 至 %d 的整数" with the bounds.
Result<std::int64_t> integerIn(std::string_view text, std::int64_t low, std::int64_t high);

// A form's amount: the text (not trimmed) must be a decimal real number from 0 to 1,000,000,000
// inclusive; otherwise "请填写有效金额".
Result<double> amount(std::string_view text);

}  // namespace sf::base
