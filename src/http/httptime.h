// Dates in HTTP headers: "Sun, 06 Nov 1994 08:49:37 GMT" written; that form, the old RFC 850 form and
// C's asctime form read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sf::http {

using sysSeconds = std::chrono::sys_seconds;

std::string formatHttpTime(sysSeconds t);
std::optional<sysSeconds> parseHttpTime(std::string_view s);

}  // namespace sf::http
