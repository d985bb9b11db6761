// Record identifiers: random version-4 UUIDs in upper-case hexadecimal, 8-4-4-4-12.
#pragma once

#include <string>
#include <string_view>

namespace sf::platform {

// A new identifier from the system's cryptographic random source. Without that source no identifier can
// be made, so a failure of it stops the process at once.
std::string uid();

// True for 8-4-4-4-12 hexadecimal digits in either letter case (the identifier test for ids from outside;
// stored ids are still compared as exact text).
bool isIdentifier(std::string_view s);

}  // namespace sf::platform
