// Exporting: the combined output of a set of jobs, made under a new batch id and filed as that batch. Both
// the export of the queue and the resume of a batch end here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "gcode/change.h"
#include "library/export.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::production {

struct exportRun {
  const library::queueJobs& jobs;
  const gcode::options& options;                    // what the plates are joined with
  const nlohmann::json& stored;                     // the same options as the batch keeps them
  const nlohmann::json* plan;                       // the plan the batch belongs to, or null
  const nlohmann::json& queue;                      // what the record reads of the queue: "printer" and "batch"
  nlohmann::json extra = nlohmann::json::object();  // further members of the batch record
};

// Builds the output, files its batch record in `s` and saves the documents; gives the batch id. The output
// exists exactly as long as its batch: when the documents cannot be saved, the file is removed again,
// unless they were replaced and only the folder flush failed (they then file the batch).
Result<std::string> exportBatch(store::state& s, const store::workspace& ws, const exportRun& run);

}  // namespace sf::production
