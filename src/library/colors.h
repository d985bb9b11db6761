// The colour palette: the built-in colour table followed by the user's own colours (Book
// "filamentPalette" "custom"), and the user's aliases for any of them ("names").
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/values.h"

namespace sf::library {

inline constexpr std::size_t kColorNameLimit = 40;

// With an empty id adds an own colour of that name and hex value ("#" allowed, either case); with an id
// gives that colour (built-in or own) the name as its alias. Names shown for colours stay unique ignoring
// letter case.
Result<void> setColor(nlohmann::json& book, const std::vector<nlohmann::json>& builtin, std::string_view id,
                      std::string_view name, std::string_view hex);

}  // namespace sf::library
