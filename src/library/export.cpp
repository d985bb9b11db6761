/*
 * Turns queue rows into conversion jobs and cuts such a set down to resume it at a later plate.
 * Jobs and rows are filled in step, and resumeFrom depends on both having the same order and
 * length.
 */
#include "library/export.h"

#include "gcode/resume.h"
#include "library/lists.h"
#include "platform/ids.h"

namespace sf::library {

Result<queueJobs> jobsOfQueue(const store::state& s, const store::workspace& ws) {
  return jobsOfRows(s, ws, doc::at(s.Queue, "rows"));
}

Result<queueJobs> jobsOfRows(const store::state& s, const store::workspace& ws, const nlohmann::json& rows) {
  queueJobs q;
  const auto& entries = doc::at(s.Catalog, "entries");
  for (const auto* row : doc::rows(rows)) {
    auto slice = doc::str(doc::at(*row, "slice"));
    if (!platform::isIdentifier(slice) || !doc::byID(entries, slice)) return fail("队列包含未知切片");
    auto copies = doc::num(doc::at(*row, "copies"));
    q.jobs.push_back({ws.slice(slice), doc::num(doc::at(*row, "plate")), copies});
    q.total += copies;
    q.rows.push_back(*row);
  }
  return q;
}

Result<queueJobs> resumeFrom(const queueJobs& q, std::int64_t n) {
  queueJobs out;
  out.jobs = TRY(gcode::fromPlate(q.jobs, n));
  out.total = gcode::plateTotal(out.jobs);
  // Jobs are taken to be dropped from the front only: with 5 jobs before and 3 left, copying
  // starts at row 2.
  auto dropped = q.jobs.size() - out.jobs.size();
  for (std::size_t i = dropped; i < q.rows.size(); ++i) out.rows.push_back(q.rows[i]);
  if (!out.rows.empty() && !out.jobs.empty()) out.rows[0]["copies"] = out.jobs[0].Copies;
  return out;
}

}  // namespace sf::library
