// Stock as plans see it. Reservation is where a plan saved with the stock option takes the parts it needs
// out of Book "stock"; until stock keeping is in place it reserves nothing, so a plan covers its whole
// need by printing.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "store/documents.h"

namespace sf::production {

// Reserves stock for the plan (not yet in Book "plans"): writes the plan's "reserved",
// "componentReserved" (component code -> units) and "externalReady" and takes them from the stock.
// The plan action calls it when the stock option is set and keeps a copy of "componentReserved" as the
// plan's "initialStock". Stock reservation plugs in here.
Result<void> reserve(store::state& s, nlohmann::json& plan);

}  // namespace sf::production
