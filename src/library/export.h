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
// The same for other rows of the same shape (an exported batch's).
Result<queueJobs> jobsOfRows(const store::state& s, const store::workspace& ws, const nlohmann::json& rows);

// The jobs and rows from plate n of the whole sequence on (gcode::fromPlate), the row it falls in keeping
// its copies from there.
Result<queueJobs> resumeFrom(const queueJobs& q, std::int64_t n);

}  // namespace sf::library
