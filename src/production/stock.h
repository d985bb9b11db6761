// Stock as plans see it: the parts on hand per stock key (Book "stock"), the units each unfinished plan
// holds of them ("reserved"), acceptance of printed plates into stock, completion of a plan with its unit
// cost, and the filament cost of a batch. Every function changes the documents in memory only and may
// stop half-way on a failure: the caller saves after success only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

inline constexpr std::int64_t kMaxStock = 100'000'000;
inline constexpr std::string_view kAccepted = "已验收";

// Units of the stock key held by the unfinished plans other than `planID` (an empty id counts them all).
std::int64_t reserved(const store::state& s, std::string_view key, std::string_view planID);

// Reserves free stock for the plan's components: writes the plan's "reserved" (stock key -> units),
// "componentReserved" (component code -> units) and, for bought parts, "externalReady". The plan may be
// one not yet in Book "plans", or the new version of an edited plan: plans with the same id never count
// as holding stock against it, so an edit gives back what the old version held.
Result<void> reserve(store::state& s, json& plan);

// Books the good plates of each row of the batch (`good[i]` for row i) into stock and holds for the
// batch's plan what it still needs; the batch becomes accepted.
Result<void> accept(store::state& s, json* batch, const std::vector<std::int64_t>& good);

// Takes `units` units' components out of stock and records "finishedUnits" and "actualUnitCost":
// `cost` (the plan's filament cost) plus the bought parts at their price, per unit.
Result<void> finish(store::state& s, json* plan, std::int64_t units, double cost);

// The filament cost in yuan of queue rows printed for the plan; none when a plate cannot be priced.
std::optional<double> batchCost(const store::state& s, const json& plan, const json& rows);

}  // namespace sf::production
