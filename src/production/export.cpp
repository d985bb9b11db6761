/*
 * Converts the jobs into one output file, then files the matching batch record and saves, in that
 * order, so a failed conversion leaves the documents untouched.
 */
#include "production/export.h"

#include "gcode/convert.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "production/batches.h"

namespace sf::production {

Result<std::string> exportBatch(store::state& s, const store::workspace& ws, const exportRun& run) {
  auto id = platform::uid();
  auto output = ws.output(id);
  if (auto built = gcode::convert(run.jobs.jobs, run.options, output); !built) return fail(built.error());
  auto record = batchRecord(id, run.jobs, run.stored, run.plan, run.queue, platform::appleNow());
  // Extra members are written last, so one with the same key replaces what batchRecord set.
  for (const auto& [key, value] : run.extra.items()) record[key] = value;
  fileBatch(s, std::move(record));
  if (auto saved = store::save(ws.home, ws.dir, s); !saved) {
    if (!saved.error().is(errorKind::notDurable)) (void)platform::removeFile(output);
    return fail(saved.error());
  }
  return id;
}

}  // namespace sf::production
