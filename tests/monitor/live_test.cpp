// End to end against the real local account service: bind the Bambu Lab account with the code from the
// service's outbox, see the simulated printers, export a batch from a plan for one of them, start it there
// by its file name, and follow the batch while the simulated clock runs; pause, resume and stop through
// the printer page's commands.
#ifdef SF_LIVE_SERVICE

#include <sstream>

#include "monitor/export_fixture.h"
#include "monitor/monitor_fixture.h"
#include "service/bambu.h"
#include "service/service_fixture.h"

namespace sf::app {
namespace {

constexpr double kSpeed = 60;  // simulated seconds per service second
const std::string kPhone = "13800138000";

struct liveDesk : desk {
  test::liveService service{kSpeed};
  std::string left, right;  // device ids of the two printers

  liveDesk() : desk(pages::real) {
    service.addUser("李雷", "correct horse");
    post("act=login&page=&user=" + base::queryEscape("李雷") + "&password=correct%20horse");
    EXPECT_TRUE(a.work) << a.notice;
    auto user = service.userId("李雷");
    left = *service.printers->printers().add(user, {"A1-左", "N2S"});
    right = *service.printers->printers().add(user, {"A1-右", "A1"});
  }

  // The code the service "sent" by SMS last: the third column of the outbox's last line.
  std::string outboxCode() {
    std::istringstream lines(test::readAll(service.dir / "service" / platform::toPath(service::kOutboxFile)));
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty()) last = line;
    return last.substr(last.rfind('\t') + 1);
  }

  void run(std::int64_t serviceSeconds) { service.clock += serviceSeconds; }
  void refreshNow() {
    submit(*this, "/?page=monitor", "立即刷新");
    EXPECT_EQ(a.notice, "");
  }
  std::string printerState(const std::string& id) {
    for (const auto* p : a.monitor->printers())
      if (doc::str(doc::at(*p, "deviceID")) == id) return doc::str(doc::at(*p, "state"));
    return "";
  }
  // The user's command on the printer page; `confirmed` is the user's Yes in the window's question.
  std::string command(const std::string& id, const std::string& button, bool confirmed,
                      std::map<std::string, std::string> fields = {}) {
    if (confirmed) fields["confirm"] = "yes";
    submit(*this, link("printer", id), button, fields);
    return a.notice;
  }

  json exportFor(const std::string& deviceID, const std::string& printerName) {
    return exportBatchFor(*this, deviceID, printerName);
  }
  json batch() { return docs().Book["batches"][0]; }
};

TEST(liveMonitor, bindListExportStartAndFollowTheBatch) {
  liveDesk d;
  auto page = d.get("/?page=monitor").body();
  EXPECT_NE(page.find("暂无打印机，可先绑定拓竹账号。"), std::string::npos);
  EXPECT_NE(page.find(">绑定拓竹账号</a>"), std::string::npos);

  submit(d, "/?page=binding", "获取验证码", {{"phone", kPhone}});
  EXPECT_EQ(d.a.notice, "验证码请求已提交，请查收短信。");
  auto code = d.outboxCode();
  ASSERT_EQ(code.size(), 6u);
  submit(d, "/?page=binding", "确认绑定", {{"phone", kPhone}, {"code", code}});
  EXPECT_EQ(d.a.notice, "拓竹账号已绑定。");

  page = d.get("/?page=monitor").body();
  EXPECT_NE(page.find(">换绑拓竹账号</a>"), std::string::npos);
  EXPECT_NE(page.find("<a data-machine=\"/monitor-a1.png\" href=\"/?page=printer&amp;id=" + d.left + "\">A1-左</a>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(">A1-右</a>"), std::string::npos);
  ASSERT_TRUE(d.a.monitor && d.a.monitor->live());

  auto batch = d.exportFor(d.left, "A1-左");
  auto file = batch["name"].get<std::string>();
  EXPECT_EQ(batch["deviceID"], d.left);

  EXPECT_EQ(d.command(d.left, "▶ 开始打印", false, {{"fileName", file}}), "操作未完成：请确认设备操作");
  EXPECT_EQ(d.command(d.left, "▶ 开始打印", true, {{"fileName", file}}), "指令已提交，请以设备上报状态为准。");
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "PREPARE");
  EXPECT_EQ(d.batch()["state"], "已导出");

  d.run(10);  // past the simulated preparation
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "RUNNING");
  EXPECT_EQ(d.batch()["state"], "机器已开始");
  auto started = d.batch()["machineStarted"];
  EXPECT_TRUE(started.is_number_integer());

  EXPECT_EQ(d.command(d.left, "Ⅱ 暂停打印", false), "操作未完成：请确认设备操作");
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "RUNNING");
  EXPECT_EQ(d.command(d.left, "Ⅱ 暂停打印", true), "指令已提交，请以设备上报状态为准。");
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "PAUSE");
  d.run(600);  // a paused job does not advance
  EXPECT_EQ(d.command(d.left, "▶ 继续打印", true), "指令已提交，请以设备上报状态为准。");
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "RUNNING");
  EXPECT_EQ(d.batch()["machineStarted"], started);

  d.run(60);
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "RUNNING");
  d.run(120);  // the two hours of the simulated job are over
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.left), "FINISH");
  auto done = d.batch();
  EXPECT_EQ(done["state"], "机器报告结束");
  EXPECT_TRUE(done["machineEnded"].is_number_integer());
  EXPECT_EQ(done["machineStarted"], started);
}

TEST(liveMonitor, stopEndsTheJobAsFailedAndOtherCommandsReadTheService) {
  liveDesk d;
  ASSERT_TRUE(d.service.printers->bambu().bindDirectly(d.service.userId("李雷"), kPhone));
  ASSERT_TRUE(d.service.printers->printers().start(d.right, "夜间.gcode.3mf", "1", 50));
  d.get("/?page=monitor");
  EXPECT_EQ(d.printerState(d.right), "RUNNING");

  EXPECT_EQ(d.command(d.right, "■ 终止打印", false), "操作未完成：请确认设备操作");
  EXPECT_EQ(d.command(d.right, "■ 终止打印", true), "指令已提交，请以设备上报状态为准。");
  d.refreshNow();
  EXPECT_EQ(d.printerState(d.right), "FAILED");

  // A page that showed an older state: the service refuses, the message passes through.
  d.service.printers->printers().start(d.right, "早班.gcode.3mf", "2");
  EXPECT_EQ(d.command(d.right, "▶ 开始打印", true, {{"fileName", "x.gcode.3mf"}}),
            "操作未完成：设备状态已变化，请刷新");

  d.service.printers->printers().setOffline(d.left, true);
  d.refreshNow();
  auto page = d.get(link("printer", d.left)).body();
  EXPECT_NE(page.find("等待可控制的在线设备状态"), std::string::npos);
}

TEST(liveMonitor, displaySettingsAreKeptByTheServiceAndInBook) {
  liveDesk d;
  ASSERT_TRUE(d.service.printers->bambu().bindDirectly(d.service.userId("李雷"), kPhone));
  d.get("/?page=monitor");
  submit(d, link("printer", d.right), "保存显示设置",
         {{"alias", "右边那台"}, {"model", "A1 mini"}, {"color-1", "#00FF00"}, {"color-3", ""}});
  EXPECT_EQ(d.a.notice, "");
  json settings = {{"model", "A1 mini"}, {"name", "右边那台"}, {"colors", {{"1", "#00FF00"}}}};
  EXPECT_EQ(d.docs().Book["printerPreferences"][d.right], settings);
  auto page = d.get("/?page=monitor").body();
  EXPECT_NE(
      page.find("data-machine=\"/monitor-a1mini.png\" href=\"/?page=printer&amp;id=" + d.right + "\">右边那台</a>"),
      std::string::npos)
      << page;
}

TEST(liveMonitor, unbindingEmptiesTheMonitor) {
  liveDesk d;
  ASSERT_TRUE(d.service.printers->bambu().bindDirectly(d.service.userId("李雷"), kPhone));
  EXPECT_NE(d.get("/?page=monitor").body().find(">A1-左</a>"), std::string::npos);
  submit(d, "/?page=binding", "确认解绑", {{"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "已解除拓竹绑定。");
  EXPECT_NE(d.get("/?page=monitor").body().find("暂无打印机，可先绑定拓竹账号。"), std::string::npos);
}

}  // namespace
}  // namespace sf::app

#endif
