// Base64, standard alphabet with padding.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::base {

std::string base64Encode(std::string_view bytes);

// Strict decoding: every character must be of the alphabet, the padding complete and last. Line breaks
// (\r, \n) anywhere are ignored, as in wrapped Base64. Unused low bits of the last character are not
// checked.
Result<std::string> base64Decode(std::string_view text);

}  // namespace sf::base
