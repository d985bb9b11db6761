#pragma once

#include <string_view>

namespace sf::platform {

// Shows text in a modal system message box titled "栎舟 · 换盘工作台" with the information icon (Windows);
// elsewhere the text goes to standard error.
void alert(std::string_view text);

}  // namespace sf::platform
