// The action "plan": creates a production plan for a product, or replaces a plan that has not started,
// with recommended or typed-in runs. The planner page's estimate makes its plan the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "production/form.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// The limits of the planner's fields (the rack capacity's is kMaxCapacity, a run's copies kMaxRunCopies).
inline constexpr std::int64_t kMaxTarget = 10000;
inline constexpr std::int64_t kMaxMachineSeconds = 3600;  // the wait after a change, and the change itself

struct planRequest {
  std::string id;        // the plan's id: an edited plan's own, so its earlier reservation is not held against it
  bool preview = false;  // the planner's estimate: no date, printer or price snapshot; a quarter of the search
  std::vector<const json*> printers;  // as for savePlan; only when saving
};

struct formPlan {
  json plan;
  std::optional<store::state> reserved;  // the documents with the plan's stock taken, when it reserves
};

// The plan the planner's fields describe for `product`: target, machine, runs (recommended, fewest plates
// or typed in) and, with "useStock", its reservation, taken from a copy of the documents. `s` is not
// changed. Fails with the message of the first field that is wrong.
Result<formPlan> planFromForm(const store::state& s, const json& product, const formFields& f, const planRequest& r);

// `id` is the form's id: a plan to edit, else the product to plan. `printers` are the monitor cache's
// printers (objects with "deviceID", "name", "model"). Gives the id of the saved plan.
Result<std::string> savePlan(store::state& s, std::string_view id, const formFields& f,
                             const std::vector<const json*>& printers);

}  // namespace sf::production
