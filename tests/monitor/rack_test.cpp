// Rack progress: a printer running one of our combined files reports only the plate it is on; the pages
// estimate which plate of the rack that is, when the next change comes and when the rack ends.
#include <chrono>

#include "monitor/monitor_fixture.h"
#include "platform/clock.h"
#include "support/zone.h"
#include "timing/rack.h"
#ifdef SF_LIVE_SERVICE
#include "service/simulation.h"
#endif

namespace sf::app {
namespace {

using clock = std::chrono::system_clock;

json with(json p, const json& extra) {
  p.update(extra);
  return p;
}

const std::string kID = "0A1B2C3D-0000-4000-8000-000000000001";
const std::string kFile = "0A1B2C3D-5盘.gcode.3mf";
constexpr std::int64_t kPlate = 1800, kWait = 40, kChange = 20;  // a 60 s gap between plates

// Documents with one slice of 30-minute plates, a plan with 20 s changes and its batch of five plates
// (3 × plate 1, 2 × plate 2) that waits 40 s after each change.
store::state rackDocs(std::int64_t started) {
  store::state s;
  s.Catalog = {{"entries", json::array({{{"id", "S1"}, {"plateSeconds", {{"1", kPlate}, {"2", kPlate}}}}})}};
  s.Book = {{"plans", json::array({{{"id", "PLAN"}, {"machine", {{"changeSeconds", kChange}}}}})},
            {"batches", json::array({{{"id", kID},
                                      {"name", kFile},
                                      {"state", "机器已开始"},
                                      {"plan", "PLAN"},
                                      {"deviceID", "01P00A1"},
                                      {"machineStarted", started},
                                      {"options", {{"waitSeconds", kWait}, {"finalSwap", false}}},
                                      {"rows", json::array({{{"slice", "S1"}, {"plate", 1}, {"copies", 3}},
                                                            {{"slice", "S1"}, {"plate", 2}, {"copies", 2}}})}}})}};
  return s;
}

json running(const std::string& state, std::int64_t remainingMinutes) {
  return {{"deviceID", "01P00A1"}, {"state", state}, {"remaining", remainingMinutes}, {"fileName", kFile}};
}

clock::time_point apple(std::int64_t seconds) {
  return clock::time_point(std::chrono::seconds(seconds + platform::kAppleEpoch));
}

TEST(rack, theNearestPredictedPlateEndWins) {
  test::fixedZone zone;
  const std::int64_t start = 800'000'000;  // 2026-05-09 14:13:20 in the test zone
  auto s = rackDocs(start);
  const auto& batch = s.Book["batches"][0];
  struct {
    const char* what;
    std::int64_t after;  // seconds since the batch was seen running
    std::string state;
    std::int64_t remaining;  // minutes the printer reports for its plate
    std::int64_t plate;      // 0: nothing shown
    std::int64_t nextChange, finish;
  } cases[] = {
      {"first plate just begun", 60, "RUNNING", 29, 1, 29 * 60, 29 * 60 + 4 * 1860},
      {"plate 3 at half", 2 * 1860 + 900, "RUNNING", 15, 3, 900, 900 + 2 * 1860},
      {"during the change after plate 2 the printer counts the next plate", 2 * 1800 + 60 + 30, "RUNNING", 30, 3, 1800,
       1800 + 2 * 1860},
      {"paused on plate 4", 3 * 1860 + 600, "PAUSE", 20, 4, 1200, 1200 + 1860},
      {"last plate: no change follows", 4 * 1860 + 1700, "RUNNING", 2, 5, -1, 120},
      {"a report far past the rack still names the last plate", 100'000, "RUNNING", 10, 5, -1, 600},
      {"preparing", 10, "PREPARE", 30, 0, 0, 0},
      {"failed", 3000, "FAILED", 0, 0, 0, 0},
      {"finished", 9400, "FINISH", 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto now = apple(start + c.after);
    auto place = timing::rackPlaceOf(s, batch, running(c.state, c.remaining), now);
    if (c.plate == 0) {
      EXPECT_FALSE(place);
      continue;
    }
    ASSERT_TRUE(place);
    EXPECT_EQ(place->plate, c.plate);
    EXPECT_EQ(place->count, 5);
    EXPECT_EQ(place->nextChange, c.nextChange);
    EXPECT_EQ(place->finish, c.finish);
  }
  auto mid = timing::rackPlaceOf(s, batch, running("RUNNING", 15), apple(start + 2 * 1860 + 900));
  EXPECT_EQ(timing::rackText(*mid, apple(start + 2 * 1860 + 900)),
            "估算：第 3 / 5 盘　下次换盘 今天 15:45　整架完成 今天 16:47");

  // Unknown plate times, or a batch the printer was never seen running: no estimate.
  auto unknown = rackDocs(start);
  unknown.Catalog["entries"][0]["plateSeconds"].erase("2");
  EXPECT_FALSE(timing::rackPlaceOf(unknown, unknown.Book["batches"][0], running("RUNNING", 10), apple(start + 60)));
  auto unseen = rackDocs(start);
  unseen.Book["batches"][0].erase("machineStarted");
  EXPECT_FALSE(timing::rackPlaceOf(unseen, unseen.Book["batches"][0], running("RUNNING", 10), apple(start + 60)));
}

#ifdef SF_LIVE_SERVICE
// The simulated printer of the local account service runs the rack plate by plate; refreshed every few
// minutes through start, plates, changes, a pause and the end, the estimate never strays more than one
// plate from the plate the printer is really on, and never names a plate beyond the rack.
TEST(rack, followsTheSimulatedPrinterWithinOnePlate) {
  for (std::int64_t every : {137, 600, 1111}) {
    SCOPED_TRACE(every);
    service::simPrinter sim;
    sim.jobSeconds = kPlate;
    sim.plates = 5;
    sim.changeSeconds = kWait + kChange;
    sim.state = "PREPARE";
    const std::int64_t t0 = 1'800'000'000;  // service clock (Unix seconds)
    sim.mark = t0;
    std::optional<std::int64_t> seen;  // "machineStarted" as the workbench records it
    std::int64_t pausedAt = -1;
    int shown = 0, maxOff = 0;
    for (std::int64_t t = t0;; t += every) {
      (void)service::advance(sim, t, 1.0);
      // The user pauses the printer for 25 minutes once it is on the third plate.
      if (pausedAt < 0 && sim.state == "RUNNING" && service::plateOf(sim) == 3) {
        sim.state = "PAUSE";
        pausedAt = t;
      } else if (sim.state == "PAUSE" && t >= pausedAt + 1500) {
        sim.state = "RUNNING";
      }
      json printer = running(sim.state, service::remainingMinutesOf(sim));
      if (!seen && (sim.state == "RUNNING" || sim.state == "PAUSE")) seen = t - platform::kAppleEpoch;
      if (!seen) continue;
      auto s = rackDocs(*seen);
      auto place = timing::rackPlaceOf(s, s.Book["batches"][0], printer, clock::time_point(std::chrono::seconds(t)));
      if (sim.state == "FINISH") {
        EXPECT_FALSE(place);
        break;
      }
      ASSERT_TRUE(place);
      ++shown;
      EXPECT_LE(place->plate, 5);
      maxOff = std::max<int>(maxOff, static_cast<int>(std::llabs(place->plate - service::plateOf(sim))));
    }
    EXPECT_GT(shown, 3);
    EXPECT_LE(maxOff, 1);
  }
}
#endif

// Through the pages: the monitor card and the printer page of a printer matched to a started batch show
// the estimate; an unmatched printer shows nothing new.
TEST(rack, theMonitorAndPrinterPagesShowTheEstimate) {
  test::fixedZone zone;
  monitorDesk d;
  auto now = platform::appleNow();
  auto docs = rackDocs(now - (2 * 1860 + 900));
  auto s = d.docs();
  s.Catalog = docs.Catalog;
  s.Book["plans"] = docs.Book["plans"];
  s.Book["batches"] = docs.Book["batches"];
  d.save(s);
  d.status(json::array({with(printer("01P00A1", "A1-01", "RUNNING", kFile), {{"remaining", 15}}),
                        printer("01P00A2", "A1-02", "RUNNING", "其他文件.gcode.3mf")}));
  auto monitor = d.get("/?page=monitor").body();
  EXPECT_NE(monitor.find("估算：第 3 / 5 盘　下次换盘 "), std::string::npos) << monitor;
  auto first = monitor.find("估算：");
  EXPECT_EQ(monitor.find("估算：", first + 1), std::string::npos);  // A1-02 runs something else
  auto page = d.get("/?page=printer&id=01P00A1").body();
  EXPECT_NE(page.find("估算：第 3 / 5 盘"), std::string::npos);
  EXPECT_EQ(d.get("/?page=printer&id=01P00A2").body().find("估算："), std::string::npos);
  // The batch page names the printer running it.
  auto batch = d.get("/?page=batch&id=" + kID).body();
  EXPECT_NE(batch.find("A1-01　估算：第 3 / 5 盘"), std::string::npos) << batch;
}

}  // namespace
}  // namespace sf::app
