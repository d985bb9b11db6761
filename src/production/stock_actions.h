// The actions that follow a plan from the queue to finished units: load a batch of a plan into the queue,
// queue again what was not accepted, remove a plan, reserve stock, accept a batch, finish a plan, and set
// stock and prices by hand. Each changes the documents in memory only; the dispatcher saves after success.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "production/form.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// Action "loadplan": batch "batch" (from 1) of the plan replaces the queue.
Result<void> loadPlan(store::state& s, const json* plan, const formFields& f);
// Action "retry": the plates of the accepted batch that were not good replace the queue.
Result<void> retryBatch(store::state& s, const json* batch, const formFields& f);
// Action "removeplan".
Result<void> removePlan(store::state& s, const json* plan, const formFields& f);
// Action "reserve".
Result<void> reservePlan(store::state& s, json* plan);
// Action "accept": one field "accepted_" + row index per batch row.
Result<void> acceptBatch(store::state& s, json* batch, const formFields& f);
// Action "finish".
Result<void> finishPlan(store::state& s, json* plan, const formFields& f);
// Actions "stock" and "price".
Result<void> setStock(store::state& s, const formFields& f);
Result<void> setPrice(store::state& s, const formFields& f);

}  // namespace sf::production
