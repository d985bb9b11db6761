/*
 * Prints by explicit length, since a string_view need not end in a null.
 */
#include "platform/messagebox.h"

#include <cstdio>

namespace sf::platform {

void alert(std::string_view text) {
  std::fprintf(stderr, "栎舟 · 换盘工作台: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace sf::platform
