#include "library/export.h"

#include "library/lists.h"
#include "platform/ids.h"

namespace sf::library {

Result<queueJobs> jobsOfQueue(const store::state& s, const store::workspace& ws) {
  queueJobs q;
  const auto& entries = doc::at(s.Catalog, "entries");
  for (const auto* row : doc::rows(doc::at(s.Queue, "rows"))) {
    auto slice = doc::str(doc::at(*row, "slice"));
    if (!platform::isIdentifier(slice) || !doc::byID(entries, slice)) return fail("队列包含未知切片");
    auto copies = doc::num(doc::at(*row, "copies"));
    q.jobs.push_back({ws.slice(slice), doc::num(doc::at(*row, "plate")), copies});
    q.total += copies;
    q.rows.push_back(*row);
  }
  return q;
}

}  // namespace sf::library
