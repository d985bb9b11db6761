// A batch exported for a printer the way a user makes one: one sliced file imported into the queue, the
// queue tied to a plan for that printer, the export run through the router.
#pragma once

#include "library/bench.h"
#include "monitor/monitor_fixture.h"
#include "support/slice_fixture.h"

namespace sf::app {

// The batch the export recorded in Book.
inline json exportBatchFor(desk& d, const std::string& deviceID, const std::string& printerName) {
  auto path = d.tmp / "uploads" / "一盘.3mf";
  EXPECT_TRUE(platform::makeDirs(path.parent_path()));
  test::writeSlice(path, {});
  multipartPost(d.a, importFields("queue"), {{"一盘.3mf", test::readAll(path)}});
  auto s = d.docs();
  s.Book["plans"] =
      json::array({{{"id", "9E0C2E57-0000-4000-8000-00000000000A"},
                    {"printer", printerName},
                    {"printerID", deviceID},
                    {"machine", {{"capacity", 99}, {"profile", "tk450-electric"}, {"finalSwap", false}}}}});
  s.Queue["planID"] = "9E0C2E57-0000-4000-8000-00000000000A";
  s.Queue["printer"] = printerName;
  d.save(s);
  d.a.notice.clear();
  d.post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes");
  EXPECT_EQ(d.a.notice, "");
  auto batches = d.docs().Book["batches"];
  EXPECT_EQ(batches.size(), 1u);
  return batches.empty() ? json() : batches.back();
}

}  // namespace sf::app
