// End to end with a printer on the shop's network: the real router and pages, the real account service,
// a real Mosquitto broker standing for the printer's MQTT service, and the simulated printer program
// behind it. The printer is added through the monitor's form, followed on the pages, started with an
// exported batch (which the monitor then matches), paused and resumed through the printer page, and
// removed.
#ifdef SF_LIVE_SERVICE

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "monitor/export_fixture.h"
#include "monitor/monitor_fixture.h"
#include "service/service_fixture.h"
#include "support/mqtt_broker.h"
#include "support/programs.h"

extern char** environ;

namespace sf::app {
namespace {

// swapforge-sim-printer connected to the broker as the printer it stands for; ended when it goes away.
struct simulatedPrinter {
  pid_t pid = -1;
  simulatedPrinter(const test::mqttBroker& b, std::vector<std::string> extra) {
    auto program = test::buildProgram("swapforge-sim-printer").string();
    std::vector<std::string> args{
        program,    "--broker",         b.host() + ":" + std::to_string(b.port()), "--serial", b.serial(),
        "--cafile", b.caFile().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"SWAPFORGE_SIM_ACCESS_CODE=" + b.password()};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  ~simulatedPrinter() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

struct lanDesk : desk {
  test::tempDir brokerDir;
  test::mqttBroker broker{brokerDir.path()};
  test::liveService service{1, nullptr, [this] {
                              service::lanOptions o;
                              o.caPem = test::readAll(broker.caFile());
                              o.checkLimit = std::chrono::seconds(5);
                              return o;
                            }()};

  lanDesk() : desk(pages::real) {
    service.addUser("韩梅梅", "correct horse");
    post("act=login&page=&user=" + base::queryEscape("韩梅梅") + "&password=correct%20horse");
    EXPECT_TRUE(a.work) << a.notice;
  }
  std::string printerState() {
    submit(*this, "/?page=monitor", "立即刷新");
    auto printers = a.monitor ? a.monitor->printers() : std::vector<const json*>{};
    return printers.empty() ? "" : doc::str(doc::at(*printers[0], "state"));
  }
  // Refreshes until the printer reports `state` (the simulated clock runs in real time, faster).
  bool waitFor(const std::string& state) {
    for (int i = 0; i < 150; ++i) {
      if (printerState() == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  json batch() { return docs().Book["batches"][0]; }
};

TEST(lanMonitor, addFollowStartPauseResumeAndRemoveThroughThePages) {
  lanDesk d;
  ASSERT_TRUE(d.broker.ok()) << d.broker.error();
  // 120 simulated seconds a second: five minutes of preparation take 2.5 s, a 20-minute plate 10 s.
  simulatedPrinter printer(d.broker, {"--sim-speed", "120", "--job-minutes", "20"});
  const auto serial = d.broker.serial();
  const auto address = d.broker.host() + ":" + std::to_string(d.broker.port());

  // A wrong access code is refused with its own words and nothing is added.
  submit(d, "/?page=monitor", "添加局域网打印机",
         {{"name", "车间 A1"}, {"address", address}, {"serial", serial}, {"code", "00000000"}});
  EXPECT_EQ(d.a.notice, "操作未完成：局域网访问码错误：请在打印机屏幕的网络设置中查看当前的访问码");
  // The simulated printer may need a moment to connect to its broker.
  for (int i = 0; i < 50; ++i) {
    submit(d, "/?page=monitor", "添加局域网打印机",
           {{"name", "车间 A1"}, {"address", address}, {"serial", serial}, {"code", d.broker.password()}});
    if (d.a.notice == "局域网打印机已添加。") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(d.a.notice, "局域网打印机已添加。");

  auto page = d.get("/?page=monitor").body();
  EXPECT_NE(page.find("\">车间 A1</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("空闲"), std::string::npos);
  EXPECT_NE(page.find("<i style=\"background-color:#C8102E\"></i><span>3 PLA</span>"), std::string::npos) << page;
  EXPECT_NE(page.find("<span>4 PETG</span>"), std::string::npos);
  EXPECT_EQ(page.find(d.broker.password()), std::string::npos);
  page = d.get(link("printer", serial)).body();
  EXPECT_NE(page.find("局域网打印机　" + address), std::string::npos) << page;

  // The exported batch started on the printer by its file name: the monitor matches it.
  auto batch = exportBatchFor(d, serial, "车间 A1");
  auto file = batch["name"].get<std::string>();
  submit(d, link("printer", serial), "▶ 开始打印", {{"fileName", file}, {"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "指令已提交，请以设备上报状态为准。");
  ASSERT_TRUE(d.waitFor("RUNNING"));
  EXPECT_EQ(d.batch()["state"], "机器已开始");
  EXPECT_NE(d.get("/?page=monitor").body().find(file), std::string::npos);

  submit(d, link("printer", serial), "Ⅱ 暂停打印", {{"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "指令已提交，请以设备上报状态为准。");
  EXPECT_EQ(d.printerState(), "PAUSE");
  submit(d, link("printer", serial), "▶ 继续打印", {{"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "指令已提交，请以设备上报状态为准。");
  ASSERT_TRUE(d.waitFor("FINISH"));
  EXPECT_EQ(d.batch()["state"], "机器报告结束");

  submit(d, link("printer", serial), "移除", {});
  EXPECT_EQ(d.a.notice, "操作未完成：请确认移除打印机");
  submit(d, link("printer", serial), "移除", {{"confirm", "yes"}});
  EXPECT_EQ(d.a.notice, "已移除局域网打印机。");
  EXPECT_NE(d.get("/?page=monitor").body().find("暂无打印机，可先绑定拓竹账号。"), std::string::npos);
}

}  // namespace
}  // namespace sf::app

#endif
