// The in-process request handler: every page, picture, download and form post of the program.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "http/request.h"
#include "http/response.h"

namespace sf::app {

// Largest request body an action post may carry (32 GiB).
inline constexpr std::uint64_t kMaxBody = 34'359'738'368ull;
// File data of a multipart post kept in memory; larger files go to temporary files.
inline constexpr std::uint64_t kFormMemory = 1'048'576;

// The start of the notice an action that failed leaves for the next page; the message follows it.
inline constexpr std::string_view kRefused = "操作未完成：";

// The router states an action's outcome on its redirect, so the shell need not read it from the page:
// kOutcomeHeader is "refused" or "done"; kOfferHeader "open" when the next page offers to open the output
// the action made.
inline constexpr std::string_view kOutcomeHeader = "X-Swapforge-Outcome";
inline constexpr std::string_view kOfferHeader = "X-Swapforge-Offer";

// Serves one request. Never fails to the caller: every outcome is written to w.
void browser(app& a, http::responseWriter& w, http::request& r);

// The file name of an output download: control characters and \ / : * ? " < > | become "-".
std::string safeName(std::string_view name);

// Compares two tokens over their whole length (different lengths fail at once).
bool sameToken(std::string_view a, std::string_view b);

}  // namespace sf::app
