#pragma once

#include <string_view>

namespace sf::base {

// A tolerant decimal number: the text as a 64-bit float (one leading "+" allowed); anything that does
// not parse whole, an infinite result, NaN or a negative number gives 0.
double numeric(std::string_view text);

}  // namespace sf::base
