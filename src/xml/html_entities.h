// Named character entities known to the lenient (HTML) reading mode.
#pragma once

#include <optional>
#include <string_view>

namespace sf::xml {

// The code point of an HTML 4.01 named entity ("nbsp" -> U+00A0), or none for an unknown name. Case matters.
std::optional<char32_t> htmlEntity(std::string_view name);

}  // namespace sf::xml
