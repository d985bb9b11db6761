// The page templates: compiled once at start, executed per page into memory.
#pragma once

#include <kainjow/mustache.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::app {

using mdata = kainjow::mustache::data;

// Compiles every embedded "assets/*.html" template ("screen" from layout.html, "library", "factory").
// A syntax error fails with the parser's message.
Result<void> loadScreens();

// Tests only: forgets the compiled templates, so that every page fails until loadScreens runs again.
void unloadScreens();

// Renders the page document: the library and factory bodies first, then "screen" around them.
Result<std::string> executeScreen(mdata& data);

}  // namespace sf::app
