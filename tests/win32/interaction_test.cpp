// Using controls of the real window: confirmations, get forms, downloads and backups through the save
// dialog, the opening program, file fields, the import button, dropped files and dragging queue rows.
#include "desktop/win32/interaction.h"

#include "account/client.h"
#include "base/wide.h"
#include "library/opener.h"
#include "platform/paths.h"
#include "store/migration.h"
#include "support/slice_fixture.h"
#include "win32/dialog_driver.h"
#include "win32/window_fixture.h"

// After windows.h (through the fixture): the drop record.
#include <shlobj.h>

namespace sf::desktop {
namespace {

// One recorded action, kept by value so that it outlives the request it came from.
struct post {
  http::values value;
  std::vector<std::string> files;  // names of the uploaded "file" parts
};

// A window with the shell's hooks, signed in, whose actions are recorded and answered with a page.
class actDesk : public winDesk {
 public:
  // With real pages the constructor stops after signing in: the program's own pages and actions
  // answer, and `posts` stays empty. With stub pages a GET is answered by a heading that repeats
  // its path and query. The action hook captures `this`, so a desk must stay where it was built.
  explicit actDesk(app::pages p = app::pages::stub) : winDesk(p) {
    installShellHooks(w);
    d.signIn();
    if (p == app::pages::real) return;
    servePages(
        [](const http::request& r) { return screen("", "<h1>" + r.path() + "?" + r.target.rawQuery + "</h1>"); });
    // Parts are gathered only under the field name "file" and only for multipart forms; uploads
    // under another name leave `files` empty. The result sends the window on to /?page=after,
    // which the stub serves as well.
    d.a.action = [this](app::app&, http::responseWriter&, http::request&, app::posted& form) {
      post p{form.value, {}};
      if (form.multipart)
        for (auto& f : form.files("file")) p.files.push_back(f.filename);
      posts.push_back(std::move(p));
      return app::actionResult{"/?page=after", std::nullopt};
    };
  }

  // The first control of a kind whose label (or name) is this.
  control* named(std::string_view kind, std::string_view label) {
    // Returns a pointer into the page now shown, so look a control up again after the page or its
    // layout changes. The failure is not fatal because gtest's fatal checks cannot be used in a
    // function that returns a value.
    for (control* c : all(kind))
      if (c->label == label || c->name == label) return c;
    ADD_FAILURE() << "no " << kind << " " << label;
    return nullptr;
  }

  // A request ends through the window's messages, so the test has to pump them. Check the result
  // before reading `posts` or the new page.
  bool idle() {
    return pumpUntil([&] { return !w.busy; });
  }

  // The token goes into both the address and a hidden field. `fields` is inserted as raw HTML, so
  // text in it must already be escaped, as the &#10; in the questions below is.
  std::string form(std::string_view act, std::string_view fields) {
    return "<form method=\"post\" action=\"/action?key=" + d.a.csrf +
           "\"><input type=\"hidden\" name=\"csrf\" value=\"" + d.a.csrf +
           "\"><input type=\"hidden\" name=\"act\" value=\"" + std::string(act) + "\">" + std::string(fields) +
           "</form>";
  }

  std::string winPath(const std::filesystem::path& p) { return platform::fromPath(p); }

  std::vector<post> posts;
};

// The second button is the default, so pressing Enter on the question answers No.
constexpr UINT kConfirm = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

TEST(activate, printerCommandsAskFirstAndConfirmOnlyOnYes) {
  // 0x4 + 0x20 + 0x100: spelled out so that a change of any one flag stops the build.
  static_assert(kConfirm == 0x124);
  struct {
    // Names in braces are filled from the form's hidden fields of the same name, and &#10; becomes
    // a line break. The two commands use different fields, so the form below carries all of them.
    std::string cmd, label, asks, question;  // asks: the button's question as the page writes it
  } cases[] = {
      {"start", "▶ 开始打印", "确认▶ 开始打印？&#10;{deviceName}　{fileName} · 第 {plate} 盘",
       "确认▶ 开始打印？\nA1-01　plate.gcode.3mf · 第 2 盘"},
      {"pause", "暂停", "确认暂停？&#10;{deviceName}　{job}", "确认暂停？\nA1-01　盒子 第 3 盘"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    actDesk t;
    t.show(screen(
        "", t.form("control", R"(<input type="hidden" name="deviceName" value="A1-01">
        <input type="hidden" name="fileName" value="plate.gcode.3mf"><input type="hidden" name="plate" value="2">
        <input type="hidden" name="job" value="盒子 第 3 盘"><input type="hidden" name="cmd" value=")" +
                                  c.cmd + "\"><button data-confirm=\"" + c.asks + "\">" + c.label + "</button>")));
    t.answer = IDNO;
    t.w.activate(*t.named("button", c.label));
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, c.question);
    EXPECT_EQ(t.boxes[0].style, kConfirm);
    // After No the window must not even have begun a request.
    EXPECT_FALSE(t.w.busy);

    t.answer = IDYES;
    t.w.activate(*t.named("button", c.label));
    ASSERT_TRUE(t.idle());
    ASSERT_EQ(t.posts.size(), 1u);
    // The form has no confirm field of its own, so the value was added by answering Yes. Comparing
    // the whole list also rules out a second one.
    EXPECT_EQ(t.posts[0].value.at("confirm"), std::vector<std::string>{"yes"});
    EXPECT_EQ(http::firstValue(t.posts[0].value, "cmd"), c.cmd);
  }
}

TEST(activate, unbindingAsksAgainOnlyWhenTickedAndNoSendsNothing) {
  actDesk t;
  auto page = screen("", t.form("unbind", R"(<label><input type="checkbox" name="confirm" value="yes">确认解除</label>
      <button data-confirm="确定解除当前拓竹账号的绑定吗？使用这个工作台账号的其他设备也会同时解绑。">解除绑定</button>)"));
  t.show(page);
  HWND tick = t.w.widgets.at(t.named("checkbox", "confirm"));
  // Ticks the native control, not the markup, since the window decides from what the user sees
  // whether to ask.
  send(tick, BM_SETCHECK, BST_CHECKED, 0);
  t.answer = IDNO;
  t.w.activate(*t.named("button", "解除绑定"));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "确定解除当前拓竹账号的绑定吗？使用这个工作台账号的其他设备也会同时解绑。");
  EXPECT_EQ(t.boxes[0].style, kConfirm);
  EXPECT_FALSE(t.w.busy);
  EXPECT_TRUE(t.posts.empty());

  t.answer = IDYES;
  t.w.activate(*t.named("button", "解除绑定"));
  ASSERT_TRUE(t.idle());
  ASSERT_EQ(t.posts.size(), 1u);
  EXPECT_EQ(http::firstValue(t.posts[0].value, "confirm"), "yes");

  // Not ticked: the action itself refuses; nothing is asked here.
  t.show(page);
  // Showing the page again brings the box back unticked. The number of questions stays at 2 while
  // a second post goes out, and it carries no confirm value.
  t.w.activate(*t.named("button", "解除绑定"));
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.boxes.size(), 2u);
  ASSERT_EQ(t.posts.size(), 2u);
  EXPECT_EQ(t.posts[1].value.count("confirm"), 0u);
}

TEST(activate, getFormsNavigateToTheRootWithSortedValuesAndQuitCloses) {
  actDesk t;
  t.show(screen("", R"(<form action="/ignored"><input type="hidden" name="page" value="library">
      <input name="q" value="盒"><select name="cat"><option value="c1" selected>工具</option></select>
      <button>筛选</button></form>)" +
                        t.form("quit", "<button data-close>退出</button>")));
  // The form's own address is dropped for the root, and the fields are ordered by name: cat, page,
  // q. The value 盒 is sent as its three UTF-8 bytes, percent-encoded.
  t.w.activate(*t.named("button", "筛选"));
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(t.w.route, "/?cat=c1&page=library&q=%E7%9B%92");

  // The answer to the search replaced the page, so the form with the quit button has to be shown
  // again.
  t.show(screen("", t.form("quit", "<button data-close>退出</button>")));
  // Kept in a local, because the handle is still needed to ask about the window once it has gone.
  HWND h = t.w.h;
  t.w.activate(*t.named("button", "退出"));
  EXPECT_FALSE(t.w.busy);
  EXPECT_TRUE(IsWindow(h));  // posted, not sent
  t.pump();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(t.posts.empty());
}

TEST(activate, pagersTurnTheTableWithoutARequest) {
  actDesk t;
  std::string rows = "<tr><th>名称</th></tr>";
  for (int i = 1; i <= 20; ++i) rows += "<tr><td>行" + std::to_string(i) + "</td></tr>";
  t.show(screen("", "<input value=\"x\"><table>" + rows + "</table>"));
  // Reads the cells afresh on each call, so it reports the page of the table shown at that moment.
  auto shown = [&] {
    std::vector<std::string> out;
    for (control* c : t.all("td")) out.push_back(c->label);
    return out;
  };
  // Twelve rows fit on a page of the table, so 20 rows give a second page with 13 to 20. Page
  // numbers count from 0, which makes that one page 1.
  ASSERT_EQ(shown().size(), 12u);
  t.w.activate(*t.named("pager", "下一页"));
  EXPECT_FALSE(t.w.busy);
  EXPECT_EQ(t.w.page->pages.at(1), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"行13", "行14", "行15", "行16", "行17", "行18", "行19", "行20"}));
  EXPECT_EQ(windowText(t.w.widgets.at(t.named("pager", "上一页"))), "上一页");
  t.w.activate(*t.named("pager", "上一页"));
  EXPECT_EQ(shown().front(), "行1");
  // Still 0 after turning both ways: the rows came from the markup the window already had.
  EXPECT_EQ(t.rendered, 0);
}

TEST(activate, aDownloadProposesItsShortNameAndSavesWhereChosen) {
  actDesk t;
  const std::string id = "01234567-89ab-cdef-0123-456789abcdef";
  auto s = t.d.docs();
  // The stored name differs from the link's data-save-as, so the name the dialog shows tells which
  // of the two was proposed.
  s.Book["batches"] = nlohmann::json::array({{{"id", id}, {"name", "01234567-2盘.gcode.3mf"}, {"archived", true}}});
  t.d.save(s);
  test::writeAll(t.d.a.work->output(id), "the output");
  t.show(screen("", "<a href=\"/download?id=" + id + "\" data-save-as=\"01234567.gcode.3mf\">下载</a>"));
  control* link = t.named("link", "下载");

  {
    // The driver has to exist before activate, which does not return until the dialog closes; its
    // thread finds the dialog and answers. Each driver has its own block, so its thread has ended
    // before the next one starts looking.
    dialogDriver cancel({});
    t.w.activate(*link);
    auto& seen = cancel.finish();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "保存到电脑");
    EXPECT_EQ(seen.filter, "3MF 文件");
    EXPECT_EQ(seen.name, "01234567.gcode.3mf");
  }
  // Cancelling must not start the download.
  EXPECT_FALSE(t.w.busy);

  // A name outside ASCII also checks that the path survives the conversions on its way to the
  // file.
  auto target = t.d.tmp / "输出.gcode.3mf";
  {
    dialogDriver save({t.winPath(target)});
    t.w.activate(*link);
    ASSERT_TRUE(save.finish().found);
  }
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(test::readAll(target), "the output");
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "文件已保存。");
}

TEST(activate, aBackupAsksWhereToSaveItsDatedPackage) {
  // The name is checked exactly for a fixed day. The dialog uses the current date, so there only
  // the length, the start and the ending can be compared.
  EXPECT_EQ(store::backupName("20260102"), "Swapforge-20260102.swapforge");
  actDesk t(app::pages::real);
  t.w.submit("GET", "/?page=data");
  ASSERT_TRUE(t.idle());
  dialogDriver cancel({});
  t.w.activate(*t.named("button", "导出迁移包"));
  auto& seen = cancel.finish();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.filter, "SWAPFORGE 文件");
  ASSERT_EQ(seen.name.size(), std::string("Swapforge-20260102.swapforge").size());
  EXPECT_TRUE(seen.name.starts_with("Swapforge-20") && seen.name.ends_with(".swapforge")) << seen.name;
  EXPECT_FALSE(t.w.busy);
  EXPECT_TRUE(t.posts.empty());
}

TEST(activate, theOpeningProgramMustBeAnExeAndResetEmptiesTheChoice) {
  // A choice needs a full path whose last part ends in .exe in either case; ".exe" on a folder
  // name does not count.
  EXPECT_TRUE(library::acceptableOpener("C:\\Tools\\Slicer.exe"));
  EXPECT_TRUE(library::acceptableOpener("C:\\Tools\\SLICER.EXE"));
  EXPECT_FALSE(library::acceptableOpener("Slicer.exe"));
  EXPECT_FALSE(library::acceptableOpener("C:\\Tools\\run.bat"));
  EXPECT_FALSE(library::acceptableOpener("C:\\Tools.exe\\run"));

  // The queue page's opener form keeps the choice; a refusal is said on the page, as any action's is.
  actDesk t(app::pages::real);
  auto exe = t.d.tmp / "TOOL.EXE";
  auto bat = t.d.tmp / "run.bat";
  // Two bytes are enough: the choice is accepted by its name, and nothing here runs the file.
  test::writeAll(exe, "MZ");
  test::writeAll(bat, "@echo off");
  t.w.submit("GET", "/?page=queue");
  ASSERT_TRUE(t.idle());
  // Finds the button again on each call, because every choice brings a new page with new controls.
  auto chooseLabel = [&] { return windowText(t.w.widgets.at(t.all("chooseApp").at(0))); };
  EXPECT_EQ(chooseLabel(), "选择应用 · 系统默认程序");

  {
    // A path typed in full gets past the dialog's *.exe filter, so the action has to refuse it.
    // The refusal appears as text on the page and not as a message box, and the earlier choice,
    // none, stays.
    dialogDriver pick({t.winPath(bat)});
    t.w.activate(*t.all("chooseApp")[0]);
    auto& seen = pick.finish();
    EXPECT_EQ(seen.title, "选择打开 3MF 的应用");
    EXPECT_EQ(seen.filter, "应用程序 (*.exe)");
  }
  ASSERT_TRUE(t.idle());
  EXPECT_TRUE(t.boxes.empty());
  EXPECT_NE(t.named("p", "操作未完成：请选择应用程序 .exe"), nullptr);
  EXPECT_EQ(library::openerPath(t.d.a.base), "");

  {
    dialogDriver pick({t.winPath(exe)});
    t.w.activate(*t.all("chooseApp")[0]);
    pick.finish();
  }
  ASSERT_TRUE(t.idle());
  EXPECT_TRUE(t.boxes.empty());
  EXPECT_EQ(library::openerPath(t.d.a.base), t.winPath(exe));
  EXPECT_EQ(chooseLabel(), "选择应用 · TOOL.EXE");

  // Reset leaves the stored choice reading as empty, which the label shows as the system default.
  t.w.activate(*t.all("resetApp")[0]);
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(test::readAll(t.d.a.base / "opening-app.txt"), "");
  EXPECT_EQ(chooseLabel(), "选择应用 · 系统默认程序");
}

TEST(activate, fileFieldsPickWithTheirFilterAndShowThePickedNames) {
  actDesk t;
  auto a = t.d.tmp / "a.3mf";
  auto b = t.d.tmp / "b.3mf";
  test::writeAll(a, "x");
  test::writeAll(b, "y");
  t.show(screen("", t.form("product", R"x(<input type="file" name="photo" accept=".png,.jpg,.jpeg"
      data-files="产品图片 (*.png, *.jpg)"><input type="file" name="slices" multiple>
      <input name="title" value="旧"><button>保存</button>)x") +
                        t.form("restore", R"x(<input type="file" name="package" accept=".swapforge"
                        data-files="工作台迁移包 (*.swapforge)"><button>恢复</button>)x")));
  struct {
    std::string field, filter;
  } filters[] = {{"photo", "产品图片 (*.png, *.jpg)"}, {"package", "工作台迁移包 (*.swapforge)"}};
  // Each field's data-files text becomes the dialog's filter name. Cancelling must leave no entry
  // behind, not even an empty one.
  for (auto& f : filters) {
    dialogDriver cancel({});
    t.w.activate(*t.named("file", f.field));
    auto& seen = cancel.finish();
    EXPECT_EQ(seen.title, "选择文件");
    EXPECT_EQ(seen.filter, f.filter);
  }
  EXPECT_TRUE(t.w.files.empty());

  // Several files at once: the folder first, then the names; typed input survives the new layout.
  SetWindowTextW(t.w.widgets.at(t.named("edit", "title")), L"新");
  {
    // The first entry moves the dialog into the folder; the second names both files, each in
    // quotes, as that box expects for several files.
    dialogDriver pick({t.winPath(t.d.tmp.path()), "\"a.3mf\" \"b.3mf\""});
    t.w.activate(*t.named("file", "slices"));
    EXPECT_EQ(pick.finish().filter, "成品切片 (*.3mf)");
  }
  // `files` is keyed by the control's address, so the control is looked up again after the pick.
  control* slices = t.named("file", "slices");
  ASSERT_EQ(t.w.files.count(slices), 1u);
  EXPECT_EQ(t.w.files[slices], (std::vector<std::string>{t.winPath(a), t.winPath(b)}));
  // The field shows the first name and the number of files, while the full paths stay in `files`.
  EXPECT_EQ(windowText(t.w.widgets.at(slices)), "a.3mf 等 2 个文件");
  EXPECT_EQ(windowText(t.w.widgets.at(t.named("edit", "title"))), "新");

  t.w.activate(*t.named("button", "保存"));
  ASSERT_TRUE(t.idle());
  ASSERT_EQ(t.posts.size(), 1u);
  EXPECT_EQ(t.posts[0].files, std::vector<std::string>{});  // "file" is not this form's field
  EXPECT_EQ(http::firstValue(t.posts[0].value, "title"), "新");
}

TEST(dialogs, answerBuffersAndFailures) {
  struct {
    std::wstring buffer;
    std::vector<std::string> paths;
  } cases[] = {
      {std::wstring(L"C:\\d\\one.3mf\0\0", 15), {"C:\\d\\one.3mf"}},
      {std::wstring(L"C:\\d\0a.3mf\0b.3mf\0\0", 19), {"C:\\d\\a.3mf", "C:\\d\\b.3mf"}},
      {std::wstring(L"C:\\\0a.3mf\0b.3mf\0\0", 17), {"C:\\a.3mf", "C:\\b.3mf"}},
      {std::wstring(L"\0\0", 2), {}},
      {std::wstring(L"C:\\d\0a.3mf", 10), {"C:\\d\\a.3mf"}},  // unterminated: stops at the end
  };
  for (auto& c : cases) EXPECT_EQ(pickedPaths(c.buffer.data(), c.buffer.size()), c.paths);
  // The code is shown in hexadecimal, padded to four digits: 0x3003 as 3003 and 0x2 as 0002.
  EXPECT_EQ(dialogError(0x3003).message, "文件选择窗口出错（3003）");
  EXPECT_EQ(dialogError(0x2).message, "文件选择窗口出错（0002）");
}

TEST(activate, finishTimesPageOnlyForRunsOfMoreThanTwoCopies) {
  actDesk t;
  // Five copies at two to a page make three pages, so four clicks go 1, 2, 0, 1. Two copies fit on
  // one page, and "9" has no run at all.
  std::map<std::string, int> copies{{"0", 5}, {"1", 2}};
  int refreshed = 0;
  // Stands in for the hook that knows the queue; 0 is the answer for a name without a run.
  t.w.hooks.runCopies = [&](nativeWindow&, std::string_view name) {
    auto it = copies.find(std::string(name));
    return it == copies.end() ? 0 : it->second;
  };
  t.w.hooks.refreshTimeline = [&](nativeWindow&) { ++refreshed; };
  control five{"timeStop"}, two{"timeStop"}, none{"timeStop"};
  five.name = "0";
  two.name = "1";
  none.name = "9";
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    t.w.activate(five);
    shown.push_back(t.w.clockPages["0"]);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(refreshed, 4);
  t.w.activate(two);
  t.w.activate(none);
  // Checked with count, because indexing the map as the loop above does would create the entry.
  EXPECT_EQ(t.w.clockPages.count("1"), 0u);
  EXPECT_EQ(refreshed, 4);
}

// A sliced file of its own (the library keeps one entry per distinct file).
void slice(const std::filesystem::path& file, int n) {
  // The print time makes the content differ: n = 0 gives 1000 s and n = 3 gives 1180 s. Files made
  // with the same n would end up as one entry.
  test::sliceShape shape;
  shape.plates[0].prediction = std::to_string(1000 + 60 * n);
  test::writeSlice(file, shape);
}

// The queue page of the real program, with two sliced files imported by dropping them on it.
class queuePage : public ::testing::Test {
 protected:
  actDesk t{app::pages::real};

  // Checks for a message box as well, so a page that failed to load is reported with its text and
  // not by some later lookup.
  void open(const std::string& route) {
    t.w.submit("GET", route);
    ASSERT_TRUE(t.idle());
    ASSERT_TRUE(t.boxes.empty()) << t.boxes[0].text;
  }

  // A drop of these files at a point of the window, as the shell delivers it.
  void drop(const std::vector<std::filesystem::path>& paths) {
    // The list has a zero after each path and one more at the end; without the last, a reader
    // would run past it.
    std::wstring list;
    for (auto& p : paths) list += base::wide(platform::fromPath(p)) + L'\0';
    list += L'\0';
    // The header and the list share one block: pFiles is the offset from its start to the first
    // path. By the rules of WM_DROPFILES the receiver releases the block, so the test does not
    // free it.
    HGLOBAL g = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(GlobalLock(g));
    df->pFiles = sizeof(DROPFILES);
    df->pt = {400, 200};
    df->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(df + 1));
    GlobalUnlock(g);
    // Sent, not posted: the handler has finished when this returns, so `busy` can be checked at
    // once.
    send(t.w.h, WM_DROPFILES, reinterpret_cast<WPARAM>(g), 0);
  }

  std::vector<control*> rows() { return t.all("queueHandle"); }

  // Mouse messages the loop would hand to the filter; pt in client logical pixels (96 DPI here).
  bool mouse(UINT msg, HWND target, int x, int y) {
    // A message from the loop carries its point in screen coordinates, hence the conversion,
    // always from the main window even if the target is a child. True means the filter took the
    // message.
    MSG m{};
    m.hwnd = target;
    m.message = msg;
    m.pt = {x, y};
    ClientToScreen(t.w.h, &m.pt);
    return handleQueueMouse(t.w, m);
  }
};

TEST_F(queuePage, dropsImportOnTheQueuePageOnly) {
  t.client(1000, 800);
  for (int i = 0; i < 4; ++i) slice(t.d.tmp / ("part" + std::to_string(i) + ".gcode.3mf"), i);
  test::writeAll(t.d.tmp / "notes.txt", "not a slice");

  // The library page has no import picker, so the drop must be ignored. The same file is dropped
  // again on the queue page, where it has to work.
  open("/?page=library");
  ASSERT_EQ(t.w.queuePicker, nullptr);
  drop({t.d.tmp / "part0.gcode.3mf"});
  EXPECT_FALSE(t.w.busy);

  open("/?page=queue");
  ASSERT_NE(t.w.queuePicker, nullptr);
  drop({t.d.tmp / "part0.gcode.3mf", t.d.tmp / "part1.gcode.3mf"});
  ASSERT_TRUE(t.idle());
  ASSERT_TRUE(t.boxes.empty()) << t.boxes[0].text;
  // Only the start is compared, since the import may return to the queue with more in its query.
  EXPECT_TRUE(t.w.route.starts_with("/?page=queue")) << t.w.route;
  EXPECT_EQ(rows().size(), 2u);

  // A text file goes to the import action too, which reports it on the page it returns.
  drop({t.d.tmp / "notes.txt"});
  ASSERT_TRUE(t.idle());
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_NE(t.w.markup.find("notes.txt"), std::string::npos);
}

TEST_F(queuePage, draggingRowThreeOntoRowZeroMovesIt) {
  t.client(1000, 800);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(t.d.tmp / ("r" + std::to_string(i) + ".gcode.3mf"));
    slice(files.back(), i);
  }
  open("/?page=queue");
  drop(files);
  ASSERT_TRUE(t.idle());
  ASSERT_EQ(rows().size(), 4u);
  ASSERT_EQ(t.w.queueBands.size(), 4u);
  auto label = [&](int i) { return windowText(t.w.widgets.at(rows()[i])); };
  // Copied as text, because the controls they come from are replaced when the queue is loaded
  // again.
  std::string first = rows()[0]->label, last = rows()[3]->label;
  ASSERT_NE(first, last);
  // Bands are measured in the scrolled content, so the scroll offset is taken off to get a point
  // in the window.
  auto midY = [&](int i) { return (t.w.queueBands[i].top + t.w.queueBands[i].bottom) / 2 - t.w.scroll; };
  HWND handle3 = t.w.widgets.at(rows()[3]);

  // Press on something else: not a drag.
  EXPECT_FALSE(mouse(WM_LBUTTONDOWN, t.w.h, 500, midY(3)));
  // Released over the side column or outside: nothing is posted; Escape ends a drag too.
  for (int x : {100, 5000}) {
    ASSERT_TRUE(mouse(WM_LBUTTONDOWN, handle3, 200, midY(3)));
    // The main window holds the capture, so moves and the release still arrive when the pointer
    // has left the handle or the window.
    EXPECT_EQ(GetCapture(), t.w.h);
    EXPECT_TRUE(mouse(WM_MOUSEMOVE, t.w.h, 400, midY(0)));
    // An arrow marks the row under the pointer. It must change back to the usual sign however the
    // drag ends, or the row would look like a target from then on.
    EXPECT_EQ(label(0), "→ " + first);
    EXPECT_TRUE(mouse(WM_LBUTTONUP, t.w.h, x, midY(0)));
    EXPECT_EQ(t.w.queueDrag, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(label(0), "≡ " + first);
    EXPECT_FALSE(t.w.busy);
  }
  ASSERT_TRUE(mouse(WM_LBUTTONDOWN, handle3, 200, midY(3)));
  MSG esc{t.w.h, WM_KEYDOWN, VK_ESCAPE, 0};
  EXPECT_TRUE(handleQueueMouse(t.w, esc));
  EXPECT_EQ(t.w.queueDrag, nullptr);
  // With the drag over, the release has to pass through to whatever lies beneath.
  EXPECT_FALSE(mouse(WM_LBUTTONUP, t.w.h, 400, midY(0)));  // no drag: not the filter's
  // Losing the capture to another window ends it too, and leaves that window's capture alone.
  ASSERT_TRUE(mouse(WM_LBUTTONDOWN, handle3, 200, midY(3)));
  EXPECT_TRUE(mouse(WM_MOUSEMOVE, t.w.h, 400, midY(0)));
  HWND other = t.w.widgets.at(rows()[1]);
  SetCapture(other);
  EXPECT_EQ(t.w.queueDrag, nullptr);
  EXPECT_EQ(label(0), "≡ " + first);
  // Ending the drag here must not release the capture, which by now belongs to the other window.
  EXPECT_EQ(GetCapture(), other);
  ReleaseCapture();

  // Dropped on its own row: nothing.
  ASSERT_TRUE(mouse(WM_LBUTTONDOWN, handle3, 200, midY(3)));
  // Released over the queue but on row 3 itself, where the order would not change, so no request
  // is made.
  EXPECT_TRUE(mouse(WM_LBUTTONUP, t.w.h, 400, midY(3)));
  EXPECT_FALSE(t.w.busy);

  ASSERT_TRUE(mouse(WM_LBUTTONDOWN, handle3, 200, midY(3)));
  EXPECT_TRUE(mouse(WM_MOUSEMOVE, t.w.h, 400, midY(1)));
  EXPECT_EQ(label(1), "→ " + rows()[1]->label);
  // The last move was over row 1 but the release is over row 0: the release point decides the
  // target, and the mark on row 1 still has to go.
  EXPECT_TRUE(mouse(WM_LBUTTONUP, t.w.h, 400, midY(0)));
  EXPECT_EQ(label(1), "≡ " + rows()[1]->label);
  ASSERT_TRUE(t.w.busy);
  ASSERT_TRUE(t.idle());
  ASSERT_TRUE(t.boxes.empty()) << t.boxes[0].text;
  ASSERT_EQ(rows().size(), 4u);
  // Compares only from the wide space on, so the text before it may differ once the row has moved.
  // Row 3 must now stand first.
  EXPECT_EQ(rows()[0]->label.substr(rows()[0]->label.find("　")), last.substr(last.find("　")));
}

// The link to the web version opens the service's address in the system browser; when the system cannot
// (through the tests' seam in place of ShellExecuteW) the user is told so and nothing is requested.
TEST(activate, theWebVersionLinkSaysWhenTheSystemCannotOpenIt) {
  actDesk t;
  auto web = account::settings().base;
  t.show(screen("", "<a href=\"" + web + "\" target=\"_blank\">打开网页版</a>"));
  std::vector<std::wstring> opened;
  // Captured by reference, so changing it later changes what the same opener answers.
  INT_PTR result = 2;  // ERROR_FILE_NOT_FOUND, as ShellExecuteW reports it
  setWebOpener([&](const std::wstring& url) {
    opened.push_back(url);
    return result;
  });
  t.w.activate(*t.named("link", "打开网页版"));
  ASSERT_EQ(t.boxes.size(), 1u);
  EXPECT_EQ(t.boxes[0].text, "系统无法打开官网");
  EXPECT_EQ(t.boxes[0].style, static_cast<UINT>(MB_ICONERROR));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], base::wideZ(web).value());
  EXPECT_FALSE(t.w.busy) << "no request";

  // ShellExecuteW reports success with values above 32, so 33 is the smallest that counts as
  // opened.
  result = 33;
  t.w.activate(*t.named("link", "打开网页版"));
  // The opener refers to locals of this test, so it is removed before they go out of scope.
  setWebOpener(nullptr);
  EXPECT_EQ(t.boxes.size(), 1u) << "opened: nothing to say";
  EXPECT_TRUE(t.posts.empty());
}

}  // namespace
}  // namespace sf::desktop
