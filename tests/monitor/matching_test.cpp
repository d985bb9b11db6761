// Batches follow what the printers report: each "立即刷新" fetches the status and advances the batch
// that exactly one current printer runs.
#include "monitor/monitor_fixture.h"

namespace sf::app {
namespace {

// Batch matching is exercised end to end here: a test seeds Book with batches, scripts the status
// answer, posts the refresh form and reads the batches back from the saved documents. The status
// must be scripted before the post, because the scripted service answers 404 for a path that was
// not set. What carries over between refreshes of one desk is the saved batch and the cached
// status, and both are part of what is checked.
const std::string kID = "0A1B2C3D-0000-4000-8000-000000000001";
// Starts with the first eight characters of kID, which is what ties the file to the batch;
// "0A1B2C3-other" shares only seven with it and must not match.
const std::string kFile = "0A1B2C3D-5盘.gcode.3mf";

// Keys in extra replace the defaults, so a case can also change the id or the state. There is no
// printer or device id by default, which leaves each case to choose what the batch can be matched
// by.
json exported(json extra = json::object()) {
  json b = {{"id", kID}, {"name", kFile}, {"state", "已导出"}, {"created", 1}};
  b.update(extra);
  return b;
}

// Works on its own copy of p and overwrites keys that the fixture has already set, such as
// "stale".
json with(json p, const json& extra) {
  p.update(extra);
  return p;
}

struct report {
  json printers;
  // Covers the whole answer, while "stale" belongs to one printer; either one alone keeps a
  // RUNNING report from starting the batch.
  bool live = true;
};

struct matchCase {
  const char* what;
  json batch;
  std::vector<report> reports;  // one refresh each
  std::string state;            // the batch state after the last refresh
  bool started, ended;          // "machineStarted" / "machineEnded" present afterwards
};

TEST(matching, batchesFollowTheOnePrinterThatRunsThem) {
  // The longest case shows that an end is final: RUNNING starts the batch, the repeat changes
  // nothing, FAILED ends it, and the later RUNNING must not bring it back to "机器已开始". A FINISH
  // seen first ends the batch without inventing a start, so only "machineEnded" is expected there.
  const std::vector<matchCase> cases = {
      {"two printers without device ids share the batch's printer name",
       exported({{"printer", "A1-左"}}),
       {{json::array({printer("", "A1-左", "RUNNING", kFile), printer("", "A1-左", "RUNNING", kFile)})}},
       "已导出",
       false,
       false},
      {"one printer without device id by name",
       exported({{"printer", "A1-左"}}),
       {{json::array({printer("", "A1-左", "RUNNING", kFile), printer("", "A1-右", "RUNNING", kFile)})}},
       "机器已开始",
       true,
       false},
      {"a name of another JSON type is another name",
       exported({{"printer", 1}}),
       {{json::array({printer("", "1", "RUNNING", kFile)})}},
       "已导出",
       false,
       false},
      {"a batch without printer never matches a nameless printer",
       exported(),
       {{json::array({printer("", "", "RUNNING", kFile)})}},
       "已导出",
       false,
       false},
      {"a printer with a device id is matched by it, not by name",
       exported({{"printer", "A1-左"}, {"deviceID", "SIM2"}}),
       {{json::array({printer("SIM1", "A1-左", "RUNNING", kFile)})}},
       "已导出",
       false,
       false},
      {"running, running again, then failed, then running once more",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "RUNNING", kFile)})},
        {json::array({printer("SIM1", "A1", "RUNNING", kFile)})},
        {json::array({printer("SIM1", "A1", "FAILED", kFile)})},
        {json::array({printer("SIM1", "A1", "RUNNING", kFile)})}},
       "机器报告失败",
       true,
       true},
      {"paused counts as started",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "PAUSE", "/sdcard/" + kFile)})}},
       "机器已开始",
       true,
       false},
      {"finished without having been seen running",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "FINISH", kFile)})}},
       "机器报告结束",
       false,
       true},
      {"states that are not current do not count",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "RUNNING", kFile)}), false}},
       "已导出",
       false,
       false},
      {"a stale state does not count",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({with(printer("SIM1", "A1", "RUNNING", kFile), {{"stale", true}})})}},
       "已导出",
       false,
       false},
      {"another file",
       exported({{"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "RUNNING", "0A1B2C3-other.gcode.3mf")})}},
       "已导出",
       false,
       false},
      {"an id of seven characters is too short to find in a file name",
       exported({{"id", "0A1B2C3"}, {"deviceID", "SIM1"}}),
       {{json::array({printer("SIM1", "A1", "RUNNING", kFile)})}},
       "已导出",
       false,
       false},
      {"an accepted batch stays accepted",
       exported({{"deviceID", "SIM1"}, {"state", "已验收"}}),
       {{json::array({printer("SIM1", "A1", "FINISH", kFile)})}},
       "已验收",
       false,
       false},
      {"an opened batch starts",
       exported({{"deviceID", "SIM1"}, {"state", "已打开"}}),
       {{json::array({printer("SIM1", "A1", "RUNNING", kFile)})}},
       "机器已开始",
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new desk for each case, so no batch or cached status leaks into the next one.
    monitorDesk d;
    d.batches(json::array({c.batch}));
    for (const auto& r : c.reports) {
      d.status(r.printers, r.live);
      // Posted directly instead of through refreshNow, which would first load the monitor page and
      // so fetch one more time per report.
      d.post("act=refresh&page=monitor&id=");
      // Without this, a failed fetch would pass for a correct "已导出", since both leave the batch as
      // it was.
      EXPECT_EQ(d.a.notice, "");
    }
    auto b = d.batch(0);
    EXPECT_EQ(b["state"], c.state);
    EXPECT_EQ(b.contains("machineStarted"), c.started);
    EXPECT_EQ(b.contains("machineEnded"), c.ended);
  }
}

// The file name carries the first eight characters of both ids, so one printer's report concerns a
// batch that has already started and one that has already ended.
TEST(matching, startAndEndAreRecordedOnce) {
  monitorDesk d;
  d.batches(json::array({exported({{"deviceID", "SIM1"}, {"state", "机器已开始"}, {"machineStarted", 12345}}),
                         exported({{"id", "FFFF0000-0000-4000-8000-000000000009"},
                                   {"deviceID", "SIM1"},
                                   {"state", "机器报告结束"},
                                   {"machineEnded", 777}})}));
  d.status(json::array({printer("SIM1", "A1", "RUNNING", kFile + " FFFF0000")}));
  // Taken after all the setup, so the comparison covers the refresh alone.
  auto before = d.stateBytes();
  d.post("act=refresh&page=monitor&id=");
  EXPECT_EQ(d.a.notice, "");
  EXPECT_EQ(d.stateBytes(), before) << "nothing changed, nothing saved";

  // FAILED may move only the started batch: it keeps 12345 as its start, while the ended one keeps
  // both its state and 777.
  d.status(json::array({printer("SIM1", "A1", "FAILED", kFile + " FFFF0000")}));
  d.post("act=refresh&page=monitor&id=");
  EXPECT_EQ(d.batch(0)["machineStarted"], 12345);
  EXPECT_EQ(d.batch(0)["state"], "机器报告失败");
  EXPECT_EQ(d.batch(1)["state"], "机器报告结束");
  EXPECT_EQ(d.batch(1)["machineEnded"], 777);
}

TEST(matching, theRefreshButtonFetchesAndAFailedFetchKeepsTheCache) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  EXPECT_EQ(d.refreshNow(), "");
  // An assertion that stops the test, because the next line dereferences the cached status.
  ASSERT_TRUE(d.a.monitor);
  auto cached = d.a.monitor->answer;
  EXPECT_EQ(d.service.seen("status").size(), 2u) << "the monitor page fetched, then the button";

  // Replaces the earlier answer for the same path. The redirect stays the same as after a success,
  // so the failure shows only in the notice.
  d.service.answer("status", {{"error", "拓竹服务暂时不可用"}}, 502);
  auto w = d.post("act=refresh&page=monitor&id=");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=monitor&id=");
  EXPECT_EQ(d.a.notice, "操作未完成：拓竹服务暂时不可用");
  ASSERT_TRUE(d.a.monitor);
  EXPECT_EQ(d.a.monitor->answer, cached);
}

}  // namespace
}  // namespace sf::app
