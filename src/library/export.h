// The library's half of exporting the queue: the queue rows read with their library entries as the jobs
// of the combined output. Filing the result as a batch is production's (production/batches.h).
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

}  // namespace sf::library
