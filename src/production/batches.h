// Batches: the Book record of every export, from filing to the machine's report. A batch filed from a plan
// carries the plan, its printer and its batch index.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "gcode/change.h"
#include "library/export.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

// Batch states as the pages show them.
inline constexpr std::string_view kExported = "已导出";
inline constexpr std::string_view kOpened = "已打开";

// The plan the queue was loaded from, or null.
const json* queuePlan(const store::state& s);

// Whether the plan's machine can run these options and copies; else "队列设置与指定机器不一致".
Result<void> checkMachine(const json& plan, const gcode::options& o, std::int64_t total);

// The batch record of an export at `created` (plan fields only when the queue came from a plan).
json batchRecord(const std::string& id, const library::queueJobs& q, const json& options, const json* plan,
                 const json& queue, std::int64_t created);

// Appends the batch to Book "batches" (keeping the objects already there).
void fileBatch(store::state& s, json batch);

// An exported batch whose output was opened moves on to "已打开"; other states stay.
void markOpened(json& batch);

}  // namespace sf::production
