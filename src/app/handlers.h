// The program's page renderer and action dispatcher as the router calls them (the local sign-out is
// `clear` of the session).
#pragma once

#include "app/app.h"

namespace sf::app {

void renderPage(app& a, http::responseWriter& w, http::request& r);
actionResult dispatch(app& a, http::responseWriter& w, http::request& r, posted& form);

}  // namespace sf::app
