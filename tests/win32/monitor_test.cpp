// The monitor and printer pages in the real window over a scripted account service: three printers with
// their pictures, progress and filament swatches, and printer commands that ask before anything is sent.
#include <algorithm>

#include "account/client.h"
#include "http/body.h"
#include "win32/sample_printers.h"
#include "win32/window_fixture.h"

namespace sf::desktop {
namespace {

using nlohmann::json;

// The window over a scripted service that answers "status" with three printers and accepts commands.
struct monitorWindow : winDesk {
  test::scriptedServer service{printerService};

  monitorWindow() : winDesk(app::pages::real) {
    account::configure(service.base(), std::chrono::seconds(10));
    d.signIn("李雷");
    client(1100, 800);
  }
  ~monitorWindow() { account::resetSettings(); }

  void open(const std::string& route) {
    boxes.clear();
    w.submit("GET", route);
    ASSERT_TRUE(pumpUntil([&] { return !w.busy; })) << route;
  }

  std::vector<test::seenRequest> seen(const std::string& path) {
    std::vector<test::seenRequest> out;
    for (auto& r : service.requests())
      if (r.target == "/desktop/v1/" + path) out.push_back(r);
    return out;
  }

  control* button(const std::string& label) {
    for (control* c : all("button"))
      if (c->label == label) return c;
    return nullptr;
  }

  bool shows(const std::string& text) {
    for (auto* list : {&w.side, &w.parts})
      for (auto& p : *list)
        if (windowText(p.hwnd).find(text) != std::string::npos) return true;
    return false;
  }

  COLORREF swatchColour(HWND s) {
    HDC dc = GetDC(s);
    auto brush = reinterpret_cast<HBRUSH>(
        send(w.h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(s)));
    ReleaseDC(s, dc);
    LOGBRUSH lb{};
    GetObjectW(brush, sizeof lb, &lb);
    return lb.lbColor;
  }
};

TEST(monitorWindow, showsEachPrinterWithItsPictureProgressAndFilaments) {
  monitorWindow t;
  t.open("/?page=monitor");
  EXPECT_TRUE(t.boxes.empty());
  ASSERT_EQ(t.seen("status").size(), 1u);

  // One machine card per printer, each with the picture of its model on the button.
  auto cards = t.all("machineCard");
  ASSERT_EQ(cards.size(), 3u);
  const char* pictures[] = {"/monitor-a1.png", "/monitor-a1mini.png", "/monitor-a1.png"};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards[i]->value, pictures[i]);
    HWND card = t.w.widgets.at(cards[i]);
    EXPECT_NE(send(card, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  }
  EXPECT_TRUE(t.shows("进度 45%　剩余 75 分钟"));
  EXPECT_TRUE(t.shows("进度 80%"));
  // Each card's progress as a bar, and its state in the colour of its family.
  std::vector<LRESULT> bars;
  for (auto& p : t.w.parts)
    if (className(p.hwnd) == "msctls_progress32") bars.push_back(send(p.hwnd, PBM_GETPOS, 0, 0));
  EXPECT_EQ(bars, (std::vector<LRESULT>{45, 80, 0}));
  std::vector<COLORREF> states;
  for (auto& [hwnd, colour] : t.w.textColours) states.push_back(colour);
  EXPECT_NE(std::find(states.begin(), states.end(), RGB(0x2F, 0x7D, 0x5B)), states.end()) << "printing: green";
  EXPECT_NE(std::find(states.begin(), states.end(), RGB(0xB7, 0x79, 0x1F)), states.end()) << "paused: amber";
  EXPECT_TRUE(t.shows("已绑定拓竹账号 138****0000"));

  // The five filament slots, each swatch painted in the colour the printer reports, in page order.
  std::vector<HWND> swatches;
  for (auto& p : t.w.parts)
    if (t.w.swatches.count(p.hwnd)) swatches.push_back(p.hwnd);
  ASSERT_EQ(swatches.size(), 5u);
  COLORREF expected[] = {RGB(0xF2, 0xF2, 0xF2), RGB(0xC8, 0x55, 0x3D), RGB(0x1A, 0x1A, 0x1A), RGB(0x2F, 0x7D, 0x5B),
                         RGB(0x3B, 0x6F, 0xB3)};
  for (std::size_t i = 0; i < swatches.size(); ++i) EXPECT_EQ(t.swatchColour(swatches[i]), expected[i]) << i;
}

TEST(monitorWindow, printerCommandsAskFirstAndReachTheServiceOnlyOnYes) {
  struct {
    const char* card;  // the printer's display name on the monitor page
    const char* id;
    const char* label;
    const char* action;
    const char* question;
  } cases[] = {
      {"A1-01", "01P00A1", "Ⅱ 暂停打印", "pause", "确认Ⅱ 暂停打印？\nA1-01　收纳盒-20盘.gcode.3mf"},
      {"A1-02", "01P00A2", "▶ 继续打印", "resume", "确认▶ 继续打印？\nA1-02　收纳盒-20盘.gcode.3mf"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.action);
    monitorWindow t;
    t.open("/?page=monitor");
    control* card = nullptr;
    for (control* m : t.all("machineCard"))
      if (m->label.find(c.card) != std::string::npos) card = m;
    ASSERT_NE(card, nullptr);
    t.w.activate(*card);
    ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
    control* pressed = t.button(c.label);
    ASSERT_NE(pressed, nullptr) << "no " << c.label << " on the printer page";

    // No: the question only, nothing sent.
    t.answer = IDNO;
    t.w.activate(*pressed);
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, c.question);
    EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_FALSE(t.w.busy);
    EXPECT_TRUE(t.seen("printer/control").empty());

    // Yes: the command goes to the service with the user's confirmation; the monitor page says so.
    t.answer = IDYES;
    t.boxes.clear();
    t.w.activate(*pressed);
    ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
    auto sent = t.seen("printer/control");
    ASSERT_EQ(sent.size(), 1u);
    auto body = json::parse(sent[0].body);
    EXPECT_EQ(body["action"], c.action);
    EXPECT_EQ(body["confirm"], "yes");
    EXPECT_EQ(body["id"], c.id);
    EXPECT_TRUE(t.shows("指令已提交，请以设备上报状态为准。"));
    ASSERT_EQ(t.boxes.size(), 1u);  // the question, and no failure after it
    EXPECT_EQ(t.boxes[0].text, c.question);
  }
}

}  // namespace
}  // namespace sf::desktop
