// Small helpers for changing the free-form documents in place.
#pragma once

#include <string_view>

#include "doc/values.h"

namespace sf::library {

using json = nlohmann::json;

// The list member `key` of `doc` for changing, created empty when missing or not a list (a document that
// is absent altogether becomes an empty object first).
json& listIn(json& doc, std::string_view key);

// Removes the plan link of the queue: its rows no longer equal a loaded plan batch.
void dropPlanLink(json& queue);

}  // namespace sf::library
