// The monitor under a misbehaving service and after the printers change: a printer no longer reported, a
// first fetch that fails, a failed click that must not cost a second fetch, and printer texts far longer
// than any real one.
#include <chrono>

#include "account/monitor.h"
#include "account/session.h"
#include "monitor/monitor_fixture.h"

namespace sf::app {
namespace {

bool contains(const std::string& page, const std::string& text) {
  return page.find(text) != std::string::npos;
}

TEST(monitorDeadEnds, thePrinterPageOfAPrinterNoLongerReportedLeadsBack) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "IDLE"), printer("SIM2", "A1-右", "IDLE")}));
  d.get("/?page=monitor");
  EXPECT_TRUE(contains(d.get("/?page=printer&id=SIM2").body(), "<h1>A1-右</h1>"));

  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  d.a.updated = {};
  d.get("/?page=monitor");
  for (std::string id : {"SIM2", "never-listed", ""}) {
    auto page = d.get("/?page=printer&id=" + id).body();
    EXPECT_TRUE(contains(page, "打印机监控已不再报告这台打印机。")) << id;
    auto model = page::buildDesktopPage(page);
    ASSERT_TRUE(model);
    bool back = false;
    for (const auto& c : model->controls)
      back = back || (c->kind == "link" && c->label == "返回监控" && c->route == "/?page=monitor");
    EXPECT_TRUE(back) << id << ": a way back to the monitor";
  }
}

TEST(monitorDeadEnds, aFailedFirstFetchSaysOnlyTheFailure) {
  monitorDesk d;
  d.service.answer("status", {{"error", "拓竹服务暂时不可用"}}, 502);
  auto page = d.get("/?page=monitor").body();
  EXPECT_TRUE(contains(page, "<p class=\"note\">拓竹服务暂时不可用</p>")) << page;
  EXPECT_FALSE(contains(page, "已显示的数据为上次状态")) << "nothing was shown before";
}

// Hostile input: a service that fails slowly. A failed "refresh" is the latest attempt, so the monitor page
// after the click does not fetch a second time: one user step costs at most one time limit.
TEST(monitorHostile, aFailedRefreshCountsAsTheLatestFetch) {
  monitorDesk d;
  d.service.answer("status", {{"error", "拓竹服务暂时不可用"}}, 502);
  d.get("/?page=monitor");
  ASSERT_EQ(d.service.seen("status").size(), 1u);
  d.a.updated -= std::chrono::seconds(26);  // the first fetch ran into the time limit
  auto w = d.post("act=refresh&page=monitor&id=");
  EXPECT_EQ(d.a.notice, "操作未完成：拓竹服务暂时不可用");
  EXPECT_EQ(d.service.seen("status").size(), 2u) << "the click fetched once";
  EXPECT_LT(std::chrono::system_clock::now() - d.a.updated, std::chrono::seconds(5));
  auto page = d.get(w.sentHeader().get("Location")).body();
  EXPECT_EQ(d.service.seen("status").size(), 2u) << "the page after the click does not fetch again";
  EXPECT_TRUE(contains(page, "操作未完成：拓竹服务暂时不可用"));
}

// Hostile input: a model text of 3.9 MB (the whole answer under the client's limit of 4 MiB). The picture choice
// rewrites it in linear time, and the printer's texts are cut at reading.
TEST(monitorHostile, hugePrinterTextsAreCutAndThePictureIsChosenInLinearTime) {
  std::string model;
  for (int i = 0; i < 1'950'000; ++i) model += "n1";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(account::machinePicture("", model, ""), "/monitor-a1mini.png");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  monitorDesk d;
  auto p = printer("SIM1", std::string(100'000, 'x'), "RUNNING", std::string(100'000, 'f') + ".gcode.3mf");
  p["model"] = model;
  d.status(json::array({p}));
  started = std::chrono::steady_clock::now();
  auto r = d.get("/?page=monitor");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(r.code(), 200);
  EXPECT_LT(r.body().size(), 64u * 1024) << "the page does not carry the texts";
  ASSERT_TRUE(d.a.monitor);
  const auto& cached = d.a.monitor->answer["printers"][0];
  EXPECT_EQ(cached["model"].get<std::string>().size(), account::kMaxPrinterModel);
  EXPECT_EQ(cached["name"].get<std::string>(), std::string(account::kMaxPrinterName, 'x'));
  EXPECT_EQ(cached["fileName"].get<std::string>().size(), account::kMaxPrinterFile);
  EXPECT_EQ(cached["deviceID"], "SIM1");
  EXPECT_TRUE(contains(r.body(), "data-machine=\"/monitor-a1mini.png\""));

  // Characters, not bytes: a name of Chinese characters is cut at a character boundary.
  std::string chinese;
  for (int i = 0; i < 1000; ++i) chinese += "左";
  d.status(json::array({printer("SIM1", chinese, "IDLE")}));
  d.a.updated = {};
  d.get("/?page=monitor");
  ASSERT_TRUE(d.a.monitor);
  std::string want;
  for (std::size_t i = 0; i < account::kMaxPrinterName; ++i) want += "左";
  EXPECT_EQ(d.a.monitor->answer["printers"][0]["name"], want);
}

}  // namespace
}  // namespace sf::app
