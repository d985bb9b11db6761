// The monitor and printer pages: what the cached status shows, when a page view fetches it, how a failed
// fetch reads, and which commands the printer page offers; and the picture chosen for a printer.
#include "account/monitor.h"
#include "monitor/monitor_fixture.h"

namespace sf::app {
namespace {

// The pages are checked as a user receives them: a test scripts the status answer, requests a page
// through the router, and looks for exact markup or for the labels of the "cmd" buttons in the
// page model. The printer page reads the desk's cached status, so the monitor page has to be
// requested before it. That page also limits how often it fetches, so a test that changes the
// answer midway resets a.updated first. buttonsOf keeps the page's order and returns an empty
// list, with a failure recorded, when no model can be built.
std::vector<std::string> buttonsOf(const std::string& markup) {
  std::vector<std::string> out;
  auto model = page::buildDesktopPage(markup);
  EXPECT_TRUE(model);
  if (model)
    for (const auto& c : model->controls)
      if (c->kind == "button" && c->form && c->name == "cmd") out.push_back(c->label);
  return out;
}

// Compares bytes, so the expected text must have the attribute order and the escapes of the
// rendered page, such as &amp; in links.
bool contains(const std::string& page, const std::string& text) {
  return page.find(text) != std::string::npos;
}

// "自动" and an empty preference both leave the choice to the model, whose letter case does not
// matter. A preference that is set wins even when it is not recognised: "Orvane" gives the logo
// although model and name both say A1. "A1 mini" also contains "A1", so the longer name has to be
// recognised first.
TEST(machinePicture, choosesByPreferenceThenModelThenName) {
  struct pictureCase {
    std::string preferred, model, name, picture;
  };
  const std::vector<pictureCase> cases = {
      {"自动", "N2S", "", "/monitor-a1.png"},
      {"", "n1", "", "/monitor-a1mini.png"},
      {"", "A1 mini", "", "/monitor-a1mini.png"},
      {"", "A1", "", "/monitor-a1.png"},
      {"", "C11", "", "/monitor-p1.png"},
      {"", "c12", "", "/monitor-p1.png"},
      {"", "", "车间 X1 Carbon", "/monitor-x1.png"},
      {"", "BL-P001", "P2S 左", "/monitor-p2s.png"},
      {"", "unknown", "", "/monitor-logo.png"},
      {"Orvane", "A1", "A1", "/monitor-logo.png"},
      {"H2", "A1", "A1", "/monitor-h2.png"},
      {"A1 mini", "X1", "", "/monitor-a1mini.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(account::machinePicture(c.preferred, c.model, c.name), c.picture)
        << c.preferred << " / " << c.model << " / " << c.name;
}

TEST(monitorPage, showsThePrintersWithTheirDisplaySettings) {
  monitorDesk d;
  auto s = d.docs();
  // A printer without a device id has its settings stored under "name:" plus its name; the same
  // key, escaped, is the id in its link further down.
  s.Book["printerPreferences"] = {{"name:A1-右", {{"model", "H2"}, {"name", "右边那台"}, {"colors", json::object()}}}};
  d.save(s);
  auto left = printer("SIM1", "A1-左", "RUNNING", "0A1B2C3D-5盘.gcode.3mf");
  // "自动" and the empty name override nothing, so this printer keeps its reported name and gets its
  // picture from the model N2S.
  left["appearance"] = {{"model", "自动"}, {"name", ""}, {"colors", {{"2", "#FF0000"}}}};
  left["model"] = "N2S";
  auto right = printer("", "A1-右", "PAUSE");
  // Stale outweighs the reported PAUSE: the card must read "历史状态" in the offline colour.
  right["stale"] = true;
  // A fraction is cut for display, so 12.5 must appear as 12%.
  right["progress"] = 12.5;
  d.status(json::array({left, right}));

  auto page = d.get("/?page=monitor").body();
  EXPECT_TRUE(contains(page, "<meta http-equiv=\"refresh\" content=\"45\">"));
  EXPECT_TRUE(contains(page, "换绑拓竹账号"));
  EXPECT_TRUE(contains(page, "已绑定拓竹账号 138****0000"));
  EXPECT_TRUE(contains(page, "上次更新　2026-12-15 22:00:00"));
  EXPECT_TRUE(contains(page, "<a data-machine=\"/monitor-a1.png\" href=\"/?page=printer&amp;id=SIM1\">A1-左</a>"))
      << page;
  EXPECT_TRUE(contains(page, "打印中　进度 40%　剩余 75 分钟")) << page;
  EXPECT_TRUE(contains(page, "0A1B2C3D-5盘.gcode.3mf"));
  // The id is percent-encoded as UTF-8: the colon becomes %3A and 右 becomes %E5%8F%B3. The visible
  // text is the name from the preferences, while the id keeps the reported one.
  EXPECT_TRUE(contains(
      page, "data-machine=\"/monitor-h2.png\" href=\"/?page=printer&amp;id=name%3AA1-%E5%8F%B3\">右边那台</a>"))
      << page;
  EXPECT_TRUE(contains(page, "历史状态　进度 12%")) << page;
  // Each state in its family's colour, and a bar of the progress.
  EXPECT_TRUE(contains(page, "<p class=\"printing\">打印中")) << page;
  EXPECT_TRUE(contains(page, "<p class=\"offline\">历史状态")) << "a status that is not current";
  EXPECT_TRUE(contains(page, "<progress value=\"40\" max=\"100\"></progress>")) << page;

  // Only slot 2 has a colour in the settings, so slot 1 stays empty instead of showing the
  // filament's reported F2F2F2.
  auto details = d.get("/?page=printer&id=SIM1").body();
  EXPECT_TRUE(contains(details, "<h1>A1-左</h1>"));
  EXPECT_TRUE(contains(details, "name=\"color-1\" value=\"\""));
  EXPECT_TRUE(contains(details, "name=\"color-2\" value=\"#FF0000\"")) << details;
}

TEST(monitorPage, withoutBindingOrPrinters) {
  monitorDesk d;
  // Written out in full because statusAnswer always reports a bound account.
  d.service.answer("status", {{"live", false},
                              {"printers", json::array()},
                              {"authenticated", false},
                              {"notice", "尚未绑定拓竹账号，绑定后即可查看打印机。"},
                              {"updatedAt", "x"}});
  auto page = d.get("/").body();
  EXPECT_TRUE(contains(page, "绑定拓竹账号"));
  EXPECT_FALSE(contains(page, "换绑拓竹账号"));
  EXPECT_TRUE(contains(page, "暂无打印机，可先绑定拓竹账号。"));
  EXPECT_TRUE(contains(page, "尚未绑定拓竹账号，绑定后即可查看打印机。"));
}

TEST(monitorPage, fetchesAtMostOnceIn25Seconds) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  d.get("/?page=monitor");
  d.get("/?page=monitor");
  d.get("/?page=library");
  EXPECT_EQ(d.service.seen("status").size(), 1u);
  // Moves the last fetch back past the 25-second limit, so the test need not wait.
  d.a.updated -= std::chrono::seconds(26);
  d.get("/?page=monitor");
  EXPECT_EQ(d.service.seen("status").size(), 2u);
  d.get("/?page=printer&id=SIM1");
  EXPECT_EQ(d.service.seen("status").size(), 2u) << "only the monitor page fetches";
}

TEST(monitorPage, aFailedFetchShowsTheLastStateWithANotice) {
  monitorDesk d;
  d.status(json::array({printer("SIM1", "A1-左", "RUNNING")}));
  d.get("/?page=monitor");
  d.service.answer("status", {{"error", "拓竹服务暂时不可用"}}, 502);
  // The zero time makes the cached status old enough for the next view to fetch; otherwise the 502
  // would never be requested.
  d.a.updated = {};
  // The note paragraph is matched from tag to tag, so this older text must not be joined to the
  // fetch failure.
  d.a.notice = "较早的提示";
  auto page = d.get("/?page=monitor").body();
  EXPECT_TRUE(contains(page, "<p class=\"note\">拓竹服务暂时不可用 · 已显示的数据为上次状态</p>")) << page;
  EXPECT_TRUE(contains(page, ">A1-左</a>"));
  EXPECT_NE(d.a.updated, std::chrono::system_clock::time_point{}) << "a failed fetch waits its turn too";
  // This view comes right after the failed attempt, so it is served from the cache and must still
  // list the printer.
  EXPECT_TRUE(contains(d.get("/?page=monitor").body(), ">A1-左</a>"));
}

// Before any status has arrived (the first fetch failed, or the answer carries no time) the update line says
// so instead of ending in nothing.
TEST(monitorPage, theUpdateLineSaysNotYetUntilAStatusCarriesATime) {
  monitorDesk d;
  d.service.answer("status", {{"error", "拓竹服务暂时不可用"}}, 502);
  auto page = d.get("/?page=monitor").body();
  EXPECT_TRUE(contains(page, "<p>上次更新　尚未更新</p>")) << page;
  auto answer = statusAnswer(json::array({printer("SIM1", "A1-左", "IDLE")}));
  // The fetch now succeeds and brings a printer, but without a time, so the line must depend on
  // "updatedAt" and not on whether a status arrived.
  answer.erase("updatedAt");
  d.service.answer("status", answer);
  // Needed after the failure as well, because a failed fetch also sets the time of the last
  // attempt.
  d.a.updated = {};
  EXPECT_TRUE(contains(d.get("/?page=monitor").body(), "<p>上次更新　尚未更新</p>"));
  d.status(json::array({printer("SIM1", "A1-左", "IDLE")}));
  d.a.updated = {};
  page = d.get("/?page=monitor").body();
  EXPECT_TRUE(contains(page, "<p>上次更新　2026-12-15 22:00:00</p>")) << page;
  EXPECT_FALSE(contains(page, "尚未更新"));
}

// Unlike a 502, which keeps the page and the cached printers, a 401 ends the local session: the
// view redirects, a.work is emptied, and the next request gets the sign-in page.
TEST(monitorPage, aSessionTheServiceEndedGoesToSignIn) {
  monitorDesk d;
  d.service.answer("status", {{"error", "登录已过期"}}, 401);
  auto w = d.get("/?page=monitor");
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/");
  EXPECT_FALSE(d.a.work);
  EXPECT_TRUE(contains(d.get("/").body(), "登录工作台"));
}

TEST(printerPage, offersTheCommandsOfTheState) {
  struct commandCase {
    std::string state;
    bool controllable;
    std::vector<std::string> buttons;
  };
  // OFFLINE and a printer that is not controllable both offer no commands, but only the second
  // shows the waiting text, because that text follows the flag and not the empty list.
  const std::vector<commandCase> cases = {
      {"IDLE", true, {"▶ 开始打印"}},
      {"FINISH", true, {"▶ 开始打印"}},
      {"FAILED", true, {"▶ 开始打印"}},
      {"PAUSE", true, {"▶ 继续打印", "■ 终止打印"}},
      {"RUNNING", true, {"Ⅱ 暂停打印", "■ 终止打印"}},
      {"PREPARE", true, {"■ 终止打印"}},
      {"OFFLINE", true, {}},
      {"RUNNING", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    monitorDesk d;
    auto p = printer("SIM1", "A1-左", c.state, "x.gcode.3mf");
    p["controllable"] = c.controllable;
    d.status(json::array({p}));
    // Fills the cache; the printer page does not fetch, so without this view it would have no
    // status to show.
    d.get("/?page=monitor");
    auto page = d.get("/?page=printer&id=SIM1").body();
    // Compares the order too, so pause or resume has to come before stop.
    EXPECT_EQ(buttonsOf(page), c.buttons);
    EXPECT_EQ(contains(page, "等待可控制的在线设备状态"), !c.controllable);
    // The plate field belongs to starting a print. PREPARE also has a single button, but it is "■
    // 终止打印", so the label is checked as well; testing the size first keeps the index valid for
    // empty lists.
    EXPECT_EQ(contains(page, "name=\"plate\" value=\"1\""),
              c.controllable && c.buttons.size() == 1 && c.buttons[0] == "▶ 开始打印");
  }
}

}  // namespace
}  // namespace sf::app
