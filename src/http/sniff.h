// Content sniffing by the WHATWG MIME sniffing rules: the type of a body from its first 512 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sf::http {

inline constexpr std::size_t kSniffLen = 512;

// Always a valid type; "application/octet-stream" when nothing else matches.
std::string detectContentType(std::string_view data);

}  // namespace sf::http
