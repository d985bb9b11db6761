// The action "plan": creates a production plan for a product, or replaces a plan that has not started,
// with recommended or typed-in runs.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "production/form.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// `id` is the form's id: a plan to edit, else the product to plan. `printers` are the monitor cache's
// printers (objects with "deviceID", "name", "model"). Gives the id of the saved plan.
Result<std::string> savePlan(store::state& s, std::string_view id, const formFields& f,
                             const std::vector<const json*>& printers);

}  // namespace sf::production
