// The simulated printers through the real service: what "status" reports, what "printer/control" and
// "printer/appearance" do and whom they refuse. The fleet's clock runs 60 times faster than the test's
// service clock, so a two-hour job takes two minutes of it.
#include "service/fleet.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "service/db.h"
#include "service_fixture.h"
#include "support/temp.h"

namespace sf::service {
namespace {

using json = nlohmann::json;

struct fleetFixture {
  test::liveService s{60};
  std::string alice = s.signedIn("alice");
  std::string serial;

  fleetFixture() {
    auto id = s.userId("alice");
    EXPECT_TRUE(s.printers->bambu().bindDirectly(id, "13800138000"));
    auto made = s.printers->printers().add(id, {"工作室 A1", "N2S", "", 120});
    EXPECT_TRUE(made) << made.error().message;
    serial = made ? *made : std::string();
  }

  Result<json> control(const std::string& action, const std::string& seen = "", const std::string& file = "",
                       const std::string& plate = "", const std::string& token = "") {
    return account::call("printer/control", token.empty() ? alice : token,
                         json{{"id", serial},
                              {"action", action},
                              {"confirm", "yes"},
                              {"state", seen},
                              {"job", ""},
                              {"file", file},
                              {"plate", plate}});
  }

  json printer(const std::string& token = "") {
    auto st = account::call("status", token.empty() ? alice : token);
    EXPECT_TRUE(st);
    if (!st) return {};
    for (const auto& p : (*st)["printers"])
      if (p["deviceID"] == serial) return p;
    return {};
  }
};

TEST(serviceFleet, reportsThePrintersOfABoundAccount) {
  fleetFixture f;
  auto st = account::call("status", f.alice);
  ASSERT_TRUE(st);
  EXPECT_EQ((*st)["live"], true);
  EXPECT_EQ((*st)["authenticated"], true);
  ASSERT_EQ((*st)["printers"].size(), 1u);
  auto p = (*st)["printers"][0];
  EXPECT_EQ(p["deviceID"], f.serial);
  EXPECT_TRUE(f.serial.starts_with("SIM")) << f.serial;
  EXPECT_EQ(p["name"], "工作室 A1");
  EXPECT_EQ(p["model"], "N2S");
  EXPECT_EQ(p["state"], "IDLE");
  EXPECT_EQ(p["stale"], false);
  EXPECT_EQ(p["controllable"], true);
  EXPECT_EQ(p["fileName"], "");
  EXPECT_TRUE(p["appearance"].is_null());
  ASSERT_EQ(p["filaments"].size(), 4u);
  for (const auto& fl : p["filaments"]) {
    EXPECT_TRUE(fl["slot"].is_number_integer());
    EXPECT_EQ(fl["color"].get<std::string>().size(), 6u);
    EXPECT_FALSE(fl["material"].get<std::string>().empty());
  }

  // Offline: shown as such, with no commands.
  ASSERT_TRUE(f.s.printers->printers().setOffline(f.serial, true));
  auto off = f.printer();
  EXPECT_EQ(off["state"], "OFFLINE");
  EXPECT_EQ(off["controllable"], false);
  auto refused = f.control("start", "", "a.gcode.3mf");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 409);
  EXPECT_EQ(refused.error().message, "设备离线，无法操作");
  ASSERT_TRUE(f.s.printers->printers().setOffline(f.serial, false));
  EXPECT_EQ(f.printer()["state"], "IDLE");
  EXPECT_EQ(f.printer()["events"][0]["code"], "online");

  // Unbound, the same account sees nothing live and its printers take no commands.
  ASSERT_TRUE(account::call("bambu/unbind", f.alice, json::object()));
  st = account::call("status", f.alice);
  EXPECT_EQ((*st)["live"], false);
  EXPECT_EQ((*st)["printers"], json::array());
  auto unbound = f.control("start", "", "a.gcode.3mf");
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().code, 403);
  EXPECT_EQ(unbound.error().message, "请先绑定拓竹账号");
}

TEST(serviceFleet, jobsRunThroughTheirStatesOnTheSimulatedClock) {
  fleetFixture f;
  struct step {
    std::int64_t wait;   // service seconds before the step (one is a simulated minute)
    const char* action;  // "" only looks
    const char* seen;
    const char* state;  // the state reported afterwards
    int progress;
    int remaining;
  };
  const step steps[] = {
      {0, "start", "IDLE", "PREPARE", 0, 120},
      {4, "", "", "PREPARE", 0, 120},
      {1, "", "", "RUNNING", 0, 120},  // five simulated minutes of preparation
      {30, "", "", "RUNNING", 25, 90},
      {0, "pause", "RUNNING", "PAUSE", 25, 90},
      {600, "", "", "PAUSE", 25, 90},            // a paused job does not advance
      {0, "resume", "暂停", "RUNNING", 25, 90},  // a seen state that is no state code is not compared
      {30, "", "", "RUNNING", 50, 60},
      {1000, "", "", "FINISH", 100, 0},  // ended long ago: it stays finished
      {0, "start", "FINISH", "PREPARE", 0, 120},
      {10, "", "", "RUNNING", 4, 115},
      {0, "stop", "RUNNING", "FAILED", 4, 0},
      {0, "start", "FAILED", "PREPARE", 0, 120},
      {0, "stop", "PREPARE", "FAILED", 0, 0},
  };
  int n = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE("step " + std::to_string(++n) + " " + st.action);
    f.s.clock += st.wait;
    if (*st.action) {
      auto r = f.control(st.action, st.seen, "night 夜间.gcode.3mf", "2");
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, (json{{"ok", true}, {"state", st.state}}));
    }
    auto p = f.printer();
    EXPECT_EQ(p["state"], st.state);
    EXPECT_EQ(p["progress"], st.progress);
    EXPECT_EQ(p["remaining"], st.remaining);
    EXPECT_EQ(p["fileName"], "night 夜间.gcode.3mf");
    EXPECT_EQ(p["plate"], 2);
  }
  std::vector<std::string> codes;
  auto events = f.printer()["events"];
  for (const auto& e : events) codes.push_back(e["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"stop", "start", "stop", "start", "finish", "resume", "pause", "start"}));
}

// A combined rack file of three plates with a one-minute change between them: like a real printer the
// simulated one reports the progress and the minutes left of the plate it is on, starting again at every
// plate, and finishes after the last.
TEST(serviceFleet, rackFilesRunPlateByPlate) {
  fleetFixture f;
  ASSERT_TRUE(f.s.printers->printers().start(f.serial, "0A1B2C3D-3盘.gcode.3mf", "", 0, 3, 60));
  struct step {
    std::int64_t wait;  // service seconds (simulated minutes) before looking
    const char* state;
    int progress;
    int remaining;
  } steps[] = {
      {5, "RUNNING", 0, 120},   // preparation done, plate 1 begins
      {60, "RUNNING", 50, 60},  // plate 1 half printed
      {60, "RUNNING", 0, 120},  // plate 1 done: the change (progress of plate 2 not begun)
      {1, "RUNNING", 0, 120},   // plate 2 begins
      {90, "RUNNING", 75, 30},  // plate 2 three quarters
      {30, "RUNNING", 0, 120},  // the change after plate 2
      {120, "RUNNING", 99, 1},  // plate 3 nearly done
      {1, "FINISH", 100, 0},    // 5 + 3 × 120 + 2 × 1 minutes in all
  };
  int n = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    f.s.clock += st.wait;
    auto p = f.printer();
    EXPECT_EQ(p["state"], st.state);
    EXPECT_EQ(p["progress"], st.progress);
    EXPECT_EQ(p["remaining"], st.remaining);
  }
  // A start from the workbench is one plate again.
  f.s.clock += 1;
  ASSERT_TRUE(f.control("start", "FINISH", "single.gcode.3mf", "1"));
  f.s.clock += 5 + 120;
  EXPECT_EQ(f.printer()["state"], "FINISH");
  EXPECT_FALSE(f.s.printers->printers().start(f.serial, "x.gcode.3mf", "", 0, 0, 60));
}

// A database written before rack files keeps its printers and jobs: the new columns are added with every
// old job one plate, and opening it again changes nothing.
TEST(serviceFleet, olderDatabasesGainThePlateColumns) {
  test::tempDir dir;
  auto db = openDatabase(dir / "accounts.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(exec(*db,
                   "CREATE TABLE printers (id INTEGER PRIMARY KEY, user INTEGER NOT NULL, serial TEXT NOT NULL UNIQUE,"
                   " name TEXT NOT NULL, model TEXT NOT NULL, job_seconds INTEGER NOT NULL,"
                   " offline INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'IDLE',"
                   " file TEXT NOT NULL DEFAULT '', plate INTEGER NOT NULL DEFAULT 0, elapsed REAL NOT NULL DEFAULT 0,"
                   " mark INTEGER NOT NULL DEFAULT 0, filaments TEXT NOT NULL, appearance TEXT NOT NULL DEFAULT '',"
                   " events TEXT NOT NULL DEFAULT '[]');"
                   "INSERT INTO printers(user, serial, name, model, job_seconds, state, elapsed, filaments)"
                   " VALUES(1, 'SIM1', 'A1', 'A1', 7200, 'RUNNING', 900, '[]');"));
  serviceContext c{*db};
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(fleet::createTables(c));
    statement s(*db, "SELECT serial, state, elapsed, plates, change_seconds FROM printers");
    ASSERT_EQ(s.step(), SQLITE_ROW);
    EXPECT_EQ(s.text(0), "SIM1");
    EXPECT_EQ(s.text(1), "RUNNING");
    EXPECT_EQ(s.real(2), 900);
    EXPECT_EQ(s.integer(3), 1);
    EXPECT_EQ(s.integer(4), 0);
  }
  sqlite3_close(*db);
}

TEST(serviceFleet, refusesCommandsTheStateDoesNotAllow) {
  struct refusal {
    const char* before;  // brings the printer into the state
    const char* action;
    const char* seen;
    std::string file;
    std::string plate;
    int status;
    const char* message;
  };
  const refusal cases[] = {
      {"", "pause", "", "", "", 409, "打印机不在打印中，不能暂停"},
      {"", "resume", "", "", "", 409, "打印机没有暂停，不能继续"},
      {"", "stop", "", "", "", 409, "打印机没有进行中的任务"},
      {"", "start", "", "", "", 400, "请填写打印机存储卡上的文件名"},
      {"", "start", "", "a.gcode.3mf", "0", 400, "盘号无效"},
      {"", "start", "", "a.gcode.3mf", "1x", 400, "盘号无效"},
      {"", "start", "", "a\nb.gcode.3mf", "", 400, "请填写打印机存储卡上的文件名"},
      {"", "reboot", "", "", "", 400, "未知的设备指令"},
      {"start", "start", "", "b.gcode.3mf", "", 409, "打印机正在执行任务，不能开始新的打印"},
      {"start", "pause", "PREPARE", "", "", 409, "打印机不在打印中，不能暂停"},
      {"start", "stop", "RUNNING", "", "", 409, "设备状态已变化，请刷新"},  // the page showed an older state
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " then " + c.action + " " + c.file + " " + c.plate);
    fleetFixture g;
    if (*c.before) {
      ASSERT_TRUE(g.control(c.before, "", "a.gcode.3mf"));
    }
    auto r = g.control(c.action, c.seen, c.file, c.plate);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.status);
    EXPECT_EQ(r.error().message, c.message);
  }

  fleetFixture f;
  auto unconfirmed =
      account::call("printer/control", f.alice, json{{"id", f.serial}, {"action", "start"}, {"file", "a"}});
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().message, "请确认设备操作");
  EXPECT_EQ(f.printer()["state"], "IDLE");
}

TEST(serviceFleet, printersObeyOnlyTheirOwner) {
  fleetFixture f;
  auto bob = f.s.signedIn("bob");
  auto bobId = f.s.userId("bob");
  ASSERT_TRUE(f.s.printers->bambu().bindDirectly(bobId, "15900159000"));
  auto bobsPrinter = f.s.printers->printers().add(bobId, {"Bob 的 A1", "A1", "BOB-0001", 60});
  ASSERT_TRUE(bobsPrinter);

  // Bob sees only his printer, Alice only hers.
  auto st = account::call("status", bob);
  ASSERT_EQ((*st)["printers"].size(), 1u);
  EXPECT_EQ((*st)["printers"][0]["deviceID"], "BOB-0001");

  struct attempt {
    const char* path;
    std::string token;
    std::string id;
    int status;
  };
  json settings{{"model", "A1"}, {"name", "x"}, {"colors", json::object()}};
  const attempt cases[] = {
      {"printer/control", f.alice, "BOB-0001", 403},
      {"printer/control", f.alice, "NOSUCHPRINTER", 403},  // unknown ids look the same
      {"printer/control", f.alice, "name:Bob 的 A1", 403},
      {"printer/appearance", f.alice, "BOB-0001", 403},
      {"printer/control", "", f.serial, 401},
      {"printer/control", "0123", f.serial, 401},
      {"printer/appearance", "", f.serial, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.id);
    auto r = account::call(c.path, c.token,
                           json{{"id", c.id},
                                {"action", "start"},
                                {"confirm", "yes"},
                                {"file", "x.gcode.3mf"},
                                {"settings", settings.dump()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r.error().message, "无权操作此设备");
    }
  }
  auto p = account::call("status", bob);
  EXPECT_EQ((*p)["printers"][0]["state"], "IDLE") << "nothing reached Bob's printer";
  EXPECT_TRUE((*p)["printers"][0]["appearance"].is_null());

  // A deleted account takes its printers and binding along.
  ASSERT_TRUE(f.s.store->deleteUser("Bob"));
  auto left = f.s.printers->printers().list();
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].serial, f.serial);
  auto again = f.s.printers->printers().add(f.s.userId("alice"), {"新", "A1", "BOB-0001", 60});
  EXPECT_TRUE(again) << "the device id is free again";
}

TEST(serviceFleet, keepsAppearancePerPrinter) {
  fleetFixture f;
  auto set = [&](const std::string& settings) {
    return account::call("printer/appearance", f.alice, json{{"id", f.serial}, {"settings", settings}});
  };
  json good{{"model", "A1"}, {"name", "左边那台"}, {"colors", {{"1", "#FFaa00"}, {"3", "#000000"}}}};
  ASSERT_TRUE(set(good.dump()));
  EXPECT_EQ(f.printer()["appearance"], good);

  // The whole object is replaced: a slot left out loses its colour.
  json fewer{{"model", "自动"}, {"name", ""}, {"colors", {{"2", "#123456"}}}};
  ASSERT_TRUE(set(fewer.dump()));
  EXPECT_EQ(f.printer()["appearance"], fewer);

  struct bad {
    std::string settings;
    const char* message;
  };
  const bad cases[] = {
      {"not json", "请检查名称和图标"},
      {R"({"model":"a1","name":"","colors":{}})", "请检查名称和图标"},
      {R"({"name":"","colors":{}})", "请检查名称和图标"},
      {json{{"model", "A1"}, {"name", std::string(61, 'x')}, {"colors", json::object()}}.dump(), "请检查名称和图标"},
      {R"({"model":"A1","name":"","colors":{"1":"#12345"}})", "颜色格式应为 #RRGGBB"},
      {R"({"model":"A1","name":"","colors":{"1":"123456"}})", "颜色格式应为 #RRGGBB"},
      {R"({"model":"A1","name":"","colors":{"9":"#123456"}})", "耗材槽位不存在：9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    auto r = set(c.settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 400);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(f.printer()["appearance"], fewer) << "refused settings change nothing";
  // Sixty characters are allowed, counted as characters.
  json longest{{"model", "Orvane"},
               {"name",
                [] {
                  std::string s;
                  for (int i = 0; i < 60; ++i) s += "栎";
                  return s;
                }()},
               {"colors", json::object()}};
  EXPECT_TRUE(set(longest.dump()));
}

TEST(serviceFleet, failedJobsAndSpeedChangesKeepTheirProgress) {
  fleetFixture f;
  ASSERT_TRUE(f.control("start", "IDLE", "a.gcode.3mf"));
  f.s.clock += 5 + 60;  // preparation, then half the job
  ASSERT_TRUE(f.s.printers->printers().failJob(f.serial));
  auto p = f.printer();
  EXPECT_EQ(p["state"], "FAILED");
  EXPECT_EQ(p["progress"], 50);
  EXPECT_EQ(p["events"][0]["code"], "fail");
  EXPECT_FALSE(f.s.printers->printers().failJob(f.serial)) << "nothing left to fail";

  // A job that ran at one speed keeps that time when the service comes back at another.
  ASSERT_TRUE(f.control("start", "FAILED", "b.gcode.3mf"));
  f.s.clock += 5 + 30;  // 25 %
  auto slower = monitor::open(f.s.dir / "service", {.now = [&] { return f.s.clock.load(); }, .simSpeed = 1});
  ASSERT_TRUE(slower);
  f.s.clock += 60;  // one simulated minute at the new speed
  auto lines = (*slower)->printers().list();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].state, "RUNNING");
  EXPECT_EQ((*lines)[0].remaining, 89);
  EXPECT_EQ((*lines)[0].owner, "alice");
}

}  // namespace
}  // namespace sf::service
