// The timeline of the real window: the real router renders the queue and library pages, the window lays
// them out, and the figures follow clicks and typing through the window's own messages and timers.
#include "desktop/win32/interaction.h"
#include "platform/ids.h"
#include "win32/window_fixture.h"

namespace sf::desktop {
namespace {

using json = nlohmann::json;

// Signed in, with a queue of a 5-copy row (20 min a plate, 12.5 g) and a 1-copy row (10 min, 3 g) and a
// wait of 60 s after each change.
class timelineWindow : public ::testing::Test {
 protected:
  winDesk t{app::pages::real};

  void SetUp() override {
    installShellHooks(t.w);
    t.d.signIn();
    auto s = t.d.docs();
    std::string a = platform::uid(), b = platform::uid();
    s.Catalog["entries"] = json::array({
        {{"id", a}, {"filename", "a.3mf"}, {"plateSeconds", {{"1", 1200}}}, {"plateGrams", {{"1", 12.5}}}},
        {{"id", b}, {"filename", "b.3mf"}, {"plateSeconds", {{"2", 600}}}, {"plateGrams", {{"2", 3}}}},
    });
    s.Queue["rows"] =
        json::array({{{"slice", a}, {"plate", 1}, {"copies", 5}}, {{"slice", b}, {"plate", 2}, {"copies", 1}}});
    s.Queue["options"]["waitSeconds"] = 60;
    t.d.save(s);
  }

  void open(const std::string& route) {
    t.w.submit("GET", route);
    ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
    ASSERT_TRUE(t.boxes.empty()) << t.boxes[0].text;
  }

  HWND widget(std::string_view kind, std::string_view name = {}) {
    for (control* c : t.all(kind))
      if (name.empty() || c->name == name) return t.w.widgets.at(c);
    ADD_FAILURE() << "no " << kind << " " << name;
    return nullptr;
  }

  std::string shown(std::string_view kind, std::string_view name = {}) { return windowText(widget(kind, name)); }

  // A click on a widget, as the control sends it to the window.
  void click(HWND h) { send(t.w.h, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), 0), reinterpret_cast<LPARAM>(h)); }

  // Typing into an edit: the edit tells the window, which refreshes the timeline on its edit timer.
  void type(HWND edit, std::string_view text) { SetWindowTextW(edit, base::wide(text).c_str()); }

  // The first edit field of that name (looked up afresh: a re-layout after a size change makes new widgets).
  HWND edit(std::string_view name) {
    for (control* c : t.all("edit"))
      if (c->name == name) return t.w.widgets.at(c);
    ADD_FAILURE() << "no field " << name;
    return nullptr;
  }
  HWND copiesOfFirstRow() { return edit("copies"); }

  bool becomes(std::string_view kind, const std::string& text) {
    return t.pumpUntil([&] { return shown(kind) == text; });
  }
};

TEST_F(timelineWindow, queueTitleTotalsAndFinishListsPagedByClicks) {
  open("/?page=queue");
  EXPECT_EQ(shown("plateCount"), "打印盘数\n6");
  EXPECT_EQ(shown("timeTotal"), "打印总时长\n1 小时 55 分钟");
  EXPECT_EQ(shown("gramTotal"), "总克数\n65.5 g");

  struct step {
    std::vector<int> plates;
    const char* pager;
  };
  const step steps[] = {{{1, 2}, "　›  1/3"}, {{3, 4}, "　›  2/3"}, {{5}, "　›  3/3"}, {{1, 2}, "　›  1/3"}};
  for (const auto& s : steps) {
    std::string text = shown("timeStop", "0");
    EXPECT_TRUE(text.starts_with("第 " + std::to_string(s.plates[0]) + " 盘预计完成　")) << text;
    EXPECT_TRUE(text.ends_with(s.pager)) << text;
    EXPECT_EQ(text.find("第 " + std::to_string(s.plates[0] + 2) + " 盘"), std::string::npos) << text;
    if (s.plates.size() == 2)
      EXPECT_NE(text.find("　·　第 " + std::to_string(s.plates[1]) + " 盘预计完成　"), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("　·　"), std::string::npos) << text;
    click(widget("timeStop", "0"));
  }

  std::string single = shown("timeStop", "1");
  EXPECT_TRUE(single.starts_with("第 6 盘预计完成　")) << single;
  EXPECT_EQ(single.find("›"), std::string::npos) << "one copy: no pages";
  click(widget("timeStop", "1"));
  EXPECT_EQ(shown("timeStop", "1"), single);
}

TEST_F(timelineWindow, aRepeatCountOfZeroMakesTheFiguresUnknown) {
  open("/?page=queue");
  type(copiesOfFirstRow(), "0");
  ASSERT_TRUE(becomes("timeTotal", "打印总时长\n待估算")) << shown("timeTotal");
  EXPECT_EQ(shown("plateCount"), "打印盘数\n—");
  EXPECT_EQ(shown("gramTotal"), "总克数\n待估算");
  EXPECT_EQ(shown("timeStop", "0"), "");

  type(copiesOfFirstRow(), "2");  // 2 x 1200 + 600 and two changes
  ASSERT_TRUE(becomes("timeTotal", "打印总时长\n52 分钟")) << shown("timeTotal");
  EXPECT_EQ(shown("plateCount"), "打印盘数\n3");
}

TEST_F(timelineWindow, anUnsavedWaitChangesTheTotalAfterTheEditTimer) {
  open("/?page=queue");
  type(edit("wait"), "0");
  ASSERT_TRUE(becomes("timeTotal", "打印总时长\n1 小时 50 分钟")) << shown("timeTotal");
  type(edit("wait"), "3601");
  ASSERT_TRUE(becomes("timeTotal", "打印总时长\n待估算")) << shown("timeTotal");
  EXPECT_EQ(t.d.docs().Queue["options"]["waitSeconds"], 60) << "nothing saved";
}

TEST_F(timelineWindow, theLibraryPageShowsItsTotals) {
  open("/?page=library");
  EXPECT_EQ(shown("timeTotal"), "总打印时间　1 小时 55 分钟");
}

TEST_F(timelineWindow, unchangedValuesReuseTheEstimateAndUnchangedTextsAreNotSent) {
  open("/?page=queue");
  std::string key = t.w.clockKey;
  ASSERT_TRUE(t.w.clockValid);

  // A source that would give other figures is not asked while the values on screen stay the same.
  auto other = std::make_shared<timing::timingSource>(*t.d.a.timing);
  for (auto& [k, seconds] : other->seconds) seconds *= 2;
  t.d.a.timing = other;
  send(t.w.h, WM_TIMER, kTimerMonitor, 0);
  EXPECT_EQ(shown("timeTotal"), "打印总时长\n1 小时 55 分钟");
  EXPECT_EQ(t.w.clockKey, key);

  // A widget whose text already matches is not written again.
  HWND total = widget("timeTotal");
  SetWindowTextW(total, L"x");
  t.w.updateTimeline();
  EXPECT_EQ(windowText(total), "x");

  // New values are estimated afresh.
  type(copiesOfFirstRow(), "4");
  ASSERT_TRUE(t.pumpUntil([&] { return t.w.clockKey != key; }));
  EXPECT_EQ(t.w.clockData.total, 4 * 2400 + 1200 + 4 * 60);
}

TEST_F(timelineWindow, aSourceLeftByAnotherPageIsNotShown) {
  open("/?page=queue");
  auto library = std::make_shared<timing::timingSource>(*t.d.a.timing);
  library->page = "library";
  for (auto& [k, seconds] : library->seconds) seconds *= 2;
  t.d.a.timing = library;
  type(copiesOfFirstRow(), "3");
  send(t.w.h, WM_TIMER, kTimerEdit, 0);
  EXPECT_EQ(shown("timeTotal"), "打印总时长\n1 小时 55 分钟");
}

// What the picture's tooltip says at a point of the picture; "" where no bar is.
std::string tipAt(const rackWidget& rack, HWND picture, int x, int y) {
  TTHITTESTINFOW hit{};
  hit.hwnd = picture;
  hit.pt = {x, y};
  hit.ti.cbSize = TTTOOLINFOW_V2_SIZE;
  if (!send(rack.tip, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit))) return {};
  wchar_t text[256] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = picture;
  ti.uId = hit.ti.uId;
  ti.lpszText = text;
  send(rack.tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&ti));
  return base::narrow(text);
}

// The colours of one row of the picture as the window paints it.
std::vector<COLORREF> paintedRow(nativeWindow& w, HWND picture, int y) {
  RECT r{};
  GetClientRect(picture, &r);
  HDC screenDC = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screenDC);
  HBITMAP canvas = CreateCompatibleBitmap(screenDC, r.right, r.bottom);
  HGDIOBJ old = SelectObject(mem, canvas);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.hwndItem = picture;
  item.hDC = mem;
  item.rcItem = r;
  send(w.h, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(picture)), reinterpret_cast<LPARAM>(&item));
  std::vector<COLORREF> row;
  for (int x = 0; x < r.right; ++x) row.push_back(GetPixel(mem, x, y));
  SelectObject(mem, old);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screenDC);
  return row;
}

// The queue page's rack picture: a bar per copy in its slice's colour with the changes between them, a tip per
// bar naming the plate and when it is done, both following an unsaved repeat count.
TEST_F(timelineWindow, theRackPictureDrawsEveryCopyAndNamesItUnderThePointer) {
  open("/?page=queue");
  // Looked up afresh each time: a new layout makes a new picture.
  auto rack = [&]() -> std::pair<HWND, const rackWidget*> {
    if (t.w.racks.size() != 1) return {nullptr, nullptr};
    return {t.w.racks.begin()->first, &t.w.racks.begin()->second};
  };
  auto tools = [&] { return rack().second ? send(rack().second->tip, TTM_GETTOOLCOUNT, 0, 0) : -1; };
  ASSERT_TRUE(rack().second);
  ASSERT_TRUE(rack().second->picture);
  ASSERT_NE(rack().second->tip, nullptr);
  EXPECT_EQ(tools(), 6);

  RECT r{};
  GetClientRect(rack().first, &r);
  int band = t.w.scale(22);  // the middle of the bars
  auto xAt = [&](std::int64_t seconds) { return static_cast<int>(r.right * seconds / 6900); };
  auto tip = [&](int x, int y) { return tipAt(*rack().second, rack().first, x, y); };
  // Copies of a.3mf every 1,260 s, 1,200 s long; b.3mf from 6,300 s to the end.
  std::string third = tip(xAt(2 * 1260 + 600), band);
  EXPECT_TRUE(third.starts_with("第 3 盘　a.3mf · 第 1 盘　预计完成 今天 ") ||
              third.starts_with("第 3 盘　a.3mf · 第 1 盘　预计完成 明天 "))
      << third;
  EXPECT_TRUE(tip(xAt(6600), band).starts_with("第 6 盘　b.3mf · 第 2 盘")) << "the last bar";
  EXPECT_EQ(tip(xAt(6600), t.w.scale(50)), "") << "below the bars: the clock marks";

  auto row = paintedRow(t.w, rack().first, band);
  ASSERT_EQ(static_cast<int>(row.size()), r.right);
  EXPECT_EQ(row[static_cast<std::size_t>(xAt(2 * 1260 + 600))], RGB(100, 59, 179)) << "a.3mf's colour";
  EXPECT_EQ(row[static_cast<std::size_t>(xAt(6600))], RGB(46, 134, 193)) << "b.3mf's colour";
  // The 60 s change between the first two copies (between their bars' tools) is hatched: grey lines on the
  // track, neither slice's colour.
  auto toolRect = [&](UINT_PTR id) {
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = rack().first;
    ti.uId = id;
    send(rack().second->tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
    return ti.rect;
  };
  int from = toolRect(0).right, to = toolRect(1).left;
  ASSERT_GE(to - from, t.w.scale(3));
  bool hatched = false;
  for (int y = t.w.scale(9); y < t.w.scale(35); ++y) {
    auto line = paintedRow(t.w, rack().first, y);
    for (int x = from + 1; x < to; ++x) {
      COLORREF px = line[static_cast<std::size_t>(x)];
      EXPECT_TRUE(px == RGB(232, 232, 232) || px == RGB(120, 120, 120)) << x << "," << y;
      hatched |= px == RGB(120, 120, 120);
    }
  }
  EXPECT_TRUE(hatched);

  type(copiesOfFirstRow(), "2");
  ASSERT_TRUE(t.pumpUntil([&] { return tools() == 3; })) << tools();
  GetClientRect(rack().first, &r);
  EXPECT_TRUE(tip(r.right - 5, band).starts_with("第 3 盘　b.3mf")) << "the end moved up";

  type(copiesOfFirstRow(), "0");  // unknown: no bars, nothing to name
  ASSERT_TRUE(t.pumpUntil([&] { return tools() == 0; })) << tools();
  EXPECT_FALSE(rack().second->picture);
  EXPECT_EQ(paintedRow(t.w, rack().first, band)[static_cast<std::size_t>(r.right / 2)], RGB(232, 232, 232))
      << "an empty track";
}

}  // namespace
}  // namespace sf::desktop
