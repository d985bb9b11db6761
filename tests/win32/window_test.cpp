// The main window: scrolling, the side column, closing while busy, timers and the request round trip
// (busy state, title, outcome, errors, the open question, focus on the sign-in page).
#include "platform/paths.h"
#include "win32/window_fixture.h"

namespace sf::desktop {
namespace {

// The running number makes the texts distinct: paragraphs(2, "行") gives 行0 and 行1. With n at zero
// or below the result is empty.
std::string paragraphs(int n, std::string_view word) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<p>" + std::string(word) + std::to_string(i) + "</p>";
  return s;
}

// The wheel distance travels in the high word of wParam as a signed 16-bit value, so the cast
// keeps the bit pattern of a negative delta: -120 goes out as 0xFF88. Negative turns scroll down,
// positive ones up.
void wheel(winDesk& t, int delta) {
  send(t.w.h, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
}

TEST(window, wheelAndScrollBarMoveTheBodyWithinItsRange) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen("<p>导航</p>", paragraphs(80, "行")));
  // 80 lines of 28 between two margins of 18 make 2276. With 600 visible, the furthest scroll
  // position is 2276 - 600 = 1676.
  ASSERT_EQ(t.w.total, 18 + 80 * 28 + 18);
  const int last = t.w.total - t.w.height;

  // One notch down moves the body 54. The two notches up that follow would lead to 54 - 108 = -54,
  // so they also check the stop at 0.
  wheel(t, -120);
  EXPECT_EQ(t.w.scroll, 54);
  // Widgets are really moved, not just the scroll figure: the first one starts at 18 and now lies
  // at -36, above the client area.
  EXPECT_EQ(t.onScreen(t.w.parts[0].hwnd).top, 18 - 54);
  wheel(t, 240);
  EXPECT_EQ(t.w.scroll, 0);

  // Each step starts where the one before it ended, so the order matters: 0, 30, 630, 600, then
  // the end at 1676. A line down stays there, a page up gives 1076, and a line up from the top
  // stays at 0.
  struct step {
    int code;
    int expected;
  } steps[] = {{SB_LINEDOWN, 30},   {SB_PAGEDOWN, 30 + 600}, {SB_LINEUP, 600}, {SB_BOTTOM, last},
               {SB_LINEDOWN, last}, {SB_PAGEUP, last - 600}, {SB_TOP, 0},      {SB_LINEUP, 0}};
  for (auto& s : steps) {
    send(t.w.h, WM_VSCROLL, MAKEWPARAM(s.code, 0), 0);
    EXPECT_EQ(t.w.scroll, s.expected) << s.code;
  }
  SCROLLINFO si{sizeof si, SIF_ALL};
  send(t.w.h, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  GetScrollInfo(t.w.h, SB_VERT, &si);
  // nMax is the last position inclusive, hence total - 1. Windows limits the thumb to nMax - nPage
  // + 1 = 2275 - 600 + 1 = 1676, which is exactly the window's own last position.
  EXPECT_EQ(si.nMax, t.w.total - 1);
  EXPECT_EQ(static_cast<int>(si.nPage), 600);
  EXPECT_EQ(si.nPos, last);
}

TEST(window, theSideColumnStopsOnceItsLastWidgetIsVisible) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen(paragraphs(25, "导航"), paragraphs(60, "行")));
  // Side: 25 texts of 23 + 4 from y = 3; the last ends at 3 + 24 * 27 + 23, plus 8.
  const int sideBottom = 3 + 24 * 27 + 23 + 8;
  // The sum is 682, so in a client area 600 high the side column can move by 82 at most, while the
  // body's 60 lines reach much further.
  ASSERT_EQ(t.w.side.back().y + t.w.side.back().h + 8, sideBottom);
  send(t.w.h, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(t.onScreen(t.w.side[0].hwnd).top, 3 - 30);  // both columns move at first
  t.w.setScroll(300);
  // A scroll of 300 exceeds the side column's 82, so its first widget rests at 3 - 82 = -79 while
  // the body moves by the full 300.
  EXPECT_EQ(t.onScreen(t.w.side[0].hwnd).top, 3 - (sideBottom - 600));
  EXPECT_EQ(t.onScreen(t.w.parts[0].hwnd).top, 18 - 300);
}

TEST(window, closingIsRefusedWhileBusy) {
  winDesk t;
  // The flag is set by hand, with no request running, so the refusal depends on it alone and the
  // test can clear it again without waiting for an answer.
  t.w.busy = true;
  send(t.w.h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(t.w.h));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "当前操作正在进行，请在完成后退出。");
  EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_ICONINFORMATION));
  t.w.busy = false;
  // The handle is copied first, so that the check after closing does not depend on what the window
  // object holds by then.
  HWND h = t.w.h;
  send(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST(window, minimumTrackingSize) {
  winDesk t;
  MINMAXINFO mm{};
  // The window answers by filling the structure behind lParam, so the limits can be read without
  // resizing anything.
  send(t.w.h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  EXPECT_EQ(mm.ptMinTrackSize.x, 690);
  EXPECT_EQ(mm.ptMinTrackSize.y, 420);
}

TEST(window, sizeAndPlaceOfANewWindow) {
  winDesk t;
  RECT r;
  GetWindowRect(t.w.h, &r);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // The wanted 1120 x 790 shrinks to fit a small screen, with 36 of the height kept free. A 1024 x
  // 768 screen gives 1024 x 732 at (0, 18); a 1920 x 1080 one gives 1120 x 790 at (400, 145).
  int w = std::min(1120, sw), h = std::min(790, sh - 36);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
  EXPECT_EQ(r.left, (sw - w) / 2);
  EXPECT_EQ(r.top, (sh - h) / 2);
  EXPECT_EQ(t.w.dpi, 96);
  wchar_t cls[128];
  GetClassNameW(t.w.h, cls, 128);
  EXPECT_STREQ(cls, L"Orvane.Swapforge.Workbench.Native");
  EXPECT_TRUE(focusExisting());
}

// The request is ignored, so the same markup serves both as the page shown at the start and as the
// answer to a reload.
std::string monitorPage(const http::request&) {
  return screen("<p>打印工作台</p>", "<h1>打印机</h1><a href=\"/?page=library\">切片库</a>");
}

TEST(window, timer1ReloadsOnlyTheMonitorAndStartPages) {
  winDesk t;
  t.d.signIn();
  t.servePages(monitorPage);
  // The route decides, not the markup on display, which is the monitor page for all rows. Further
  // query parameters, as in the row with an id, do not prevent a reload.
  struct row {
    const char* route;
    bool reloads;
  } rows[] = {{"/", true},
              {"/?page=monitor", true},
              {"/?page=library", false},
              {"/?page=monitor&id=x", true},
              {"/?page=queue", false}};
  t.show(monitorPage(*http::request::make("GET", "/")));
  for (auto& r : rows) {
    int before = t.rendered;
    t.w.route = r.route;
    send(t.w.h, WM_TIMER, kTimerMonitor, 0);
    // send returns after the timer message has been handled, and the answer is taken in by the
    // pumping below, so busy tells right here whether a request was started.
    EXPECT_EQ(t.w.busy, r.reloads) << r.route;
    ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
    // The counter runs on through the rows, so the difference to the value before the timer is
    // compared.
    EXPECT_EQ(t.rendered - before, r.reloads ? 1 : 0) << r.route;
    EXPECT_EQ(t.w.route, r.route);
  }
  // Not while busy, and never on the sign-in page.
  t.w.busy = true;
  t.w.route = "/";
  send(t.w.h, WM_TIMER, kTimerMonitor, 0);
  t.w.busy = false;
  // The route is still "/", which reloaded in the first row; now the sign-in markup is what holds
  // the timer back.
  t.show("<div class=\"brand\"><p>栎舟</p></div><div class=\"sheet\"><p>登录</p></div>");
  send(t.w.h, WM_TIMER, kTimerMonitor, 0);
  EXPECT_FALSE(t.w.busy);
  EXPECT_TRUE(t.boxes.empty());
}

TEST(window, submitMarksBusyAndDoneShowsTheNewPage) {
  winDesk t;
  t.d.signIn();
  // The heading repeats the page parameter, so the page on display shows which request it answers.
  t.servePages([](const http::request& r) {
    return screen("<p>导航</p>", "<h1>" + http::firstValue(r.query(), "page") + "</h1><a href=\"/?page=x\">链接</a>");
  });
  t.show(screen("", "<a href=\"/?page=queue\">队列</a>"));
  HWND link = t.w.widgets.at(t.all("link")[0]);
  t.w.submit("GET", "/?page=queue");
  EXPECT_TRUE(t.w.busy);
  EXPECT_EQ(windowText(t.w.h), "栎舟 · 正在处理…");
  EXPECT_FALSE(IsWindowEnabled(link));
  // Had this request gone out too, the count of rendered pages below would not be 1, or the route
  // would name the other page.
  t.w.submit("GET", "/?page=other");  // ignored while one runs
  // A click while busy does nothing either.
  t.w.activate(*t.all("link")[0]);
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  EXPECT_EQ(t.rendered, 1);
  EXPECT_EQ(windowText(t.w.h), "栎舟 · 打印工作台");
  EXPECT_EQ(t.w.route, "/?page=queue");
  ASSERT_EQ(t.all("h1").size(), 1u);
  EXPECT_EQ(t.all("h1")[0]->label, "queue");
  // The new page has its own widgets, so the link is looked up again instead of using the handle
  // taken before the request.
  EXPECT_TRUE(IsWindowEnabled(t.w.widgets.at(t.all("link")[0])));
  EXPECT_TRUE(t.boxes.empty());

  // A click on a link goes through WM_COMMAND to the same round trip.
  HWND next = t.w.widgets.at(t.all("link")[0]);
  send(t.w.h, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(next), BN_CLICKED), reinterpret_cast<LPARAM>(next));
  EXPECT_TRUE(t.w.busy);
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  EXPECT_EQ(t.w.route, "/?page=x");
}

TEST(window, aFailedRequestShowsTheErrorAndKeepsThePage) {
  winDesk t;
  t.d.signIn();
  // This markup lacks the side and main columns that screen() supplies, so the answer arrives but
  // cannot be turned into a page.
  t.servePages([](const http::request&) { return std::string("<html><body><p>没有栏目</p></body></html>"); });
  t.show(screen("", "<h1>原页</h1>"));
  // A route different from the requested one shows that the window takes over the new route only
  // once its page has been accepted.
  t.w.route = "/?page=old";
  t.w.submit("GET", "/?page=broken");
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "工作台页面资料不完整");
  EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(t.w.route, "/?page=old");
  EXPECT_EQ(t.all("h1")[0]->label, "原页");
}

TEST(window, theFirstRequestFailingKeepsTheStartUpText) {
  winDesk t;
  t.servePages([](const http::request&) { return std::string("<p>坏</p>"); });
  t.w.submit("GET", "/", {}, {}, {}, true);
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  EXPECT_EQ(t.boxes.size(), 1u);
  // There is no earlier page to fall back on, so page stays null and the one body widget is the
  // start-up text. Code that runs after such a failure must cope with a null page.
  EXPECT_FALSE(t.w.page);
  ASSERT_EQ(t.w.parts.size(), 1u);
  EXPECT_EQ(windowText(t.w.parts[0].hwnd), "正在打开栎舟工作台…");
}

TEST(window, anExportEndingOnTheResultPageAsksToOpenTheFile) {
  winDesk t;
  t.d.signIn();
  std::string key = t.d.a.csrf;
  // The handlers live in the desk, which is destroyed after these later locals, so they share
  // ownership of the name and of the recorded acts. Sharing also lets the test change the name
  // between the two exports.
  auto opener = std::make_shared<std::string>();  // the program the page names
  t.servePages([key, opener](const http::request& r) {
    return screen("", "<h1>" + http::firstValue(r.query(), "page") +
                          "</h1><form method=\"post\" action=\"/action?key=" + key +
                          "\"><input type=\"hidden\" name=\"csrf\" value=\"" + key +
                          "\"><input type=\"hidden\" name=\"act\" value=\"open\"><button data-offer=\"换盘成品已生成。"
                          "现在使用「" +
                          *opener + "」打开文件吗？\">打开</button></form>");
  });
  auto acts = std::make_shared<std::vector<std::string>>();
  t.d.a.action = [acts](app::app&, http::responseWriter&, http::request&, app::posted& form) {
    acts->push_back(form.field("act"));
    // Both acts lead to the result page, but the last value is true for the export alone. The
    // follow-up "open" therefore raises no second question, which would otherwise be answered with
    // Yes again.
    return app::actionResult{"/?page=result", std::nullopt, form.field("act") == "export"};
  };
  t.show(screen("", "<p>队列</p>"));
  t.w.submit("POST", "/action?key=" + t.d.a.csrf, {{"csrf", {t.d.a.csrf}}, {"act", {"export"}}, {"page", {"queue"}}});
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "换盘成品已生成。现在使用「」打开文件吗？");
  EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(t.w.route, "/?page=result");  // No leaves the result page shown

  // Yes presses the page's "open" button: one more post.
  t.answer = IDYES;
  *opener = "Bambu Studio";
  t.w.submit("POST", "/action?key=" + t.d.a.csrf, {{"csrf", {t.d.a.csrf}}, {"act", {"export"}}, {"page", {"queue"}}});
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  // The wait for busy alone could end before the follow-up post is recorded. Three acts are due:
  // the export answered with No, the export answered with Yes, and the open it sets off.
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy && acts->size() == 3; }));
  EXPECT_EQ(t.boxes.at(1).text, "换盘成品已生成。现在使用「Bambu Studio」打开文件吗？");
  EXPECT_EQ(*acts, (std::vector<std::string>{"export", "export", "open"}));
}

TEST(window, theSignInPageFocusesTheUserField) {
  winDesk t;
  t.servePages([](const http::request&) {
    return std::string(R"(<div class="brand"><p>栎舟</p><p>打印工作台</p></div><div class="sheet">
        <form method="post" action="/action"><input type="hidden" name="act" value="login">
        <label>账号<input name="user"></label><label>密码<input type="password" name="password"></label>
        <button>登录</button></form></div>)");
  });
  // Keyboard focus belongs to the active window, so the window is brought to the front before the
  // page that sets the focus arrives.
  SetForegroundWindow(t.w.h);
  t.w.submit("GET", "/");
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  ASSERT_TRUE(t.w.page && t.w.page->login);
  control* user = nullptr;
  for (auto* c : t.all("edit"))
    if (c->name == "user") user = c;
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(GetFocus(), t.w.widgets.at(user));
  // Sign-in layout: the brand panel is 36 % of the width, the sheet at most 430 wide.
  t.client(1000, 700);
  // 36 % of 1000 is 360, and the field starts 23 further in, at 383. That leaves 617 to the right
  // edge, more than 430, so the width limit applies. The control is still valid after the new
  // layout because the page is the same, but its widget has to be looked up again.
  EXPECT_EQ(t.where(t.w.widgets.at(user))->x, 360 + 23);
  EXPECT_EQ(t.where(t.w.widgets.at(user))->w, 430);
  EXPECT_EQ(t.w.side[0].x, 24);
}

TEST(window, aDownloadIsSavedToItsFileAndSaidSo) {
  winDesk t;
  t.d.signIn();
  t.d.a.render = [](app::app&, http::responseWriter& w, http::request&) {
    w.header().set("Content-Disposition", "attachment; filename=\"a.gcode.3mf\"");
    (void)w.write("PK-bytes");
  };
  t.show(screen("", "<h1>结果</h1>"));
  t.w.route = "/?page=result";
  // The name differs from the one in the response header, which shows that the path handed to
  // submit decides where the bytes go. Its Chinese characters also put the path conversion to the
  // test.
  auto target = t.d.tmp / "下载.gcode.3mf";
  t.w.submit("GET", "/?page=result", {}, {}, platform::fromPath(target));
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "文件已保存。");
  EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(test::readAll(target), "PK-bytes");
  EXPECT_EQ(t.w.route, "/?page=result");  // the page stays
}

TEST(window, enterInATextFieldPressesTheFirstButtonOfItsForm) {
  winDesk t;
  t.d.signIn();
  t.servePages([](const http::request& r) { return screen("", "<h1>" + http::firstValue(r.query(), "q") + "</h1>"); });
  t.show(screen("", R"(<form action="/"><input type="hidden" name="page" value="library">
      <label>查找<input name="q" value="盒"></label><select name="cat"><option value="">全部</option></select>
      <button>筛选</button><button>另一个</button></form>)"));
  HWND q = t.w.widgets.at(t.all("edit")[0]);
  HWND cat = t.w.widgets.at(t.all("select")[0]);
  SetWindowTextW(q, L"盒子");
  MSG m{};
  m.message = WM_KEYDOWN;
  m.wParam = VK_RETURN;
  SetFocus(cat);  // not a text field: the key goes on
  m.hwnd = cat;
  // The result tells the caller whether the key was used up: false lets the message go on to the
  // control, true means the form was sent. Both a field of another kind and the release of the key
  // must give false.
  EXPECT_FALSE(enterKey(t.w, m));
  EXPECT_FALSE(t.w.busy);
  SetFocus(q);
  m.hwnd = q;
  m.message = WM_KEYUP;
  EXPECT_FALSE(enterKey(t.w, m));
  m.message = WM_KEYDOWN;
  EXPECT_TRUE(enterKey(t.w, m));
  EXPECT_TRUE(t.w.busy);
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  // The fields come sorted by name, with the hidden page and the empty cat included. The query
  // holds the typed 盒子 as percent-encoded UTF-8, not the 盒 from the markup.
  EXPECT_EQ(t.w.route, "/?cat=&page=library&q=%E7%9B%92%E5%AD%90");
  EXPECT_EQ(t.all("h1").at(0)->label, "盒子");
}

TEST(window, resizingLaysThePageOutAgainKeepingInput) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen("", R"(<form method="post" action="/action"><input name="user" value="alice"></form>)"));
  HWND user = t.w.widgets.at(t.all("edit")[0]);
  // The typed text differs from the markup's "alice", so finding "bob" after the new layout proves
  // that the input was carried over and not filled in from the page again.
  SetWindowTextW(user, L"bob");
  RECT wr;
  GetWindowRect(t.w.h, &wr);
  // wr is the outer size, but the frame keeps its thickness, so 100 more outside is 100 more
  // inside: the client width goes from 1000 to 1100.
  SetWindowPos(t.w.h, nullptr, 0, 0, wr.right - wr.left + 100, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER);
  // Timer 2 fires 130 ms after the size change.
  ASSERT_TRUE(t.pumpUntil([&] { return t.w.width == 1100; }));
  control* c = t.all("edit")[0];
  EXPECT_EQ(t.w.text(t.w.widgets.at(c)), "bob");
  // The field grows with the window: 1100 - 177 - 45 = 878.
  EXPECT_EQ(t.where(t.w.widgets.at(c))->w, 1100 - 177 - 45);
  // The same width again only re-applies the scroll position: the widgets stay.
  HWND now = t.w.widgets.at(c);
  // wr still holds the size before the first change, so + 100 repeats the present width and only
  // the height grows, from 600 to 650. Comparing handles then shows whether the widgets were made
  // anew.
  SetWindowPos(t.w.h, nullptr, 0, 0, wr.right - wr.left + 100, wr.bottom - wr.top + 50, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(t.pumpUntil([&] { return t.w.height == 650; }));
  EXPECT_EQ(t.w.widgets.at(c), now);
}

}  // namespace
}  // namespace sf::desktop
