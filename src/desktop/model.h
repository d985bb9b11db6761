// The shell works on the page model (src/page: the parsed page, its controls and forms, and their layout)
// by the model's own names.
#pragma once

#include "page/layout.h"
#include "page/page.h"

namespace sf::desktop {
using namespace sf::page;
}  // namespace sf::desktop
