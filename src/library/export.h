// The library's half of exporting the queue: the queue rows read with their library entries as the jobs
// of the combined output, and the batch record that files the result in Book "batches".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "gcode/convert.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::library {

struct queueJobs {
  std::vector<gcode::job> jobs;
  std::int64_t total = 0;                         // copies over all rows
  nlohmann::json rows = nlohmann::json::array();  // the rows as exported (objects only)
};

// Every queue row with the stored slice of its entry; a row naming no library entry fails with
// "队列包含未知切片".
Result<queueJobs> jobsOfQueue(const store::state& s, const store::workspace& ws);

// The plan the queue was loaded from, or null.
const nlohmann::json* queuePlan(const store::state& s);

// Whether the plan's machine can run these options and copies; else "队列设置与指定机器不一致".
Result<void> checkMachine(const nlohmann::json& plan, const gcode::options& o, std::int64_t total);

// The batch record of an export at `created` (plan fields only when the queue came from a plan).
nlohmann::json batchRecord(const std::string& id, const queueJobs& q, const nlohmann::json& options,
                           const nlohmann::json* plan, const nlohmann::json& queue, std::int64_t created);

// Appends the batch to Book "batches" (keeping the objects already there).
void fileBatch(store::state& s, nlohmann::json batch);

}  // namespace sf::library
