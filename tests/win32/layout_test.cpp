// Control layout on a real window: column arithmetic, field heights, widget classes and texts, reading
// input back and keeping it across a re-layout.
#include "win32/window_fixture.h"

namespace sf::desktop {
namespace {

// Builds one table row of n cells, so a body line has exactly n columns; cells(3) holds 格0, 格1 and
// 格2.
std::string cells(int n) {
  std::string row = "<table><tr>";
  for (int i = 0; i < n; ++i) row += "<td>格" + std::to_string(i) + "</td>";
  return row + "</tr></table>";
}

// The body starts at x 200 and ends 22 pixels short of the right edge, leaving 778 of a 1000 wide
// client. Eight columns with gaps of 6 give (778 + 6) / 8 = 98 from one to the next, of which 92
// is widget.
TEST(layout, columnsOfABodyLineAndTheSideWidth) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen("<p>导航</p>", cells(8)));
  ASSERT_EQ(t.w.width, 1000);
  ASSERT_EQ(t.w.side.size(), 1u);
  EXPECT_EQ(t.w.side[0].x, 15);
  EXPECT_EQ(t.w.side[0].w, 177 - 15 - 13);
  ASSERT_EQ(t.w.parts.size(), 8u);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(t.w.parts[j].x, 200 + j * 98) << j;
    EXPECT_EQ(t.w.parts[j].w, 92) << j;
  }
  // setScroll put the widgets there on the screen, too.
  RECT r = t.onScreen(t.w.parts[2].hwnd);
  // Column 2 lies at 200 + 2 * 98 = 396, so the real window position has to agree with the x
  // recorded in parts.
  EXPECT_EQ(r.left, 396);
  EXPECT_EQ(r.right - r.left, 92);
  EXPECT_EQ(r.top, 18);
}

TEST(layout, aLoneBodyButtonIsCappedButAColumnIsNot) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen("", R"(<form method="post" action="/action"><button name="act" value="save">保存设置</button>
      <table><tr><td><button name="act" value="go">开始</button></td><td>说明</td></tr></table></form>)"));
  auto buttons = t.all("button");
  ASSERT_EQ(buttons.size(), 2u);
  // On a line of its own the button could fill all 778 pixels, but it stops at 350.
  EXPECT_EQ(t.where(t.w.widgets.at(buttons[0]))->w, 350);
  // Two columns share 778 less one gap of 6, so each is 386 wide. That is above 350, which shows
  // the cap does not reach into table columns.
  EXPECT_EQ(t.where(t.w.widgets.at(buttons[1]))->w, (778 - 12 + 6) / 2);
}

// One heading with data-queue-title turns into four widgets. At 1200 wide the line has 978 pixels;
// the three gaps of 6 and the widths 165, 100 and 100 leave 595 for the third, which ends the line
// at 1078 + 100 = 1178, again 22 from the edge.
TEST(layout, queueTitleLineWidths) {
  winDesk t;
  t.client(1200, 600);
  t.show(screen("", R"(<h1 data-queue-title>打印队列</h1>)"));
  ASSERT_EQ(t.w.parts.size(), 4u);
  const int widths[] = {165, 100, 595, 100}, xs[] = {200, 371, 477, 1078};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(t.w.parts[j].w, widths[j]) << j;
    EXPECT_EQ(t.w.parts[j].x, xs[j]) << j;
  }
  EXPECT_EQ(t.w.parts[1].h, 56);
}

TEST(layout, labelledFieldsTake23MoreAndASelectReturns55) {
  winDesk t;
  t.client(1000, 600);
  t.show(screen("", R"(<form method="post" action="/action">
      <label>名称<input name="name" value="甲"></label>
      <label>颜色<select name="c"><option>红</option><option>蓝</option></select></label>
      <label>备注<textarea name="note"></textarea></label></form><p>之后</p>)"));
  // Line 1: label static at 18, edit 23 lower, 55 in all.
  ASSERT_GE(t.w.parts.size(), 7u);
  EXPECT_EQ(t.w.parts[0].y, 18);
  EXPECT_EQ(t.w.parts[0].h, 22);
  EXPECT_EQ(t.w.parts[1].y, 41);
  EXPECT_EQ(t.w.parts[1].h, 32);
  // Line 2 starts at 18 + 55 + 5; its combo box is 220 high but the line takes 55.
  EXPECT_EQ(t.w.parts[2].y, 78);
  // The field sits 23 below its label here as well: 78 + 23 = 101.
  EXPECT_EQ(t.w.parts[3].y, 101);
  EXPECT_EQ(t.w.parts[3].h, 220);
  // The third line starts at 78 + 55 + 5 = 138. Had the combo box's full 220 counted, everything
  // below it would be pushed far down.
  EXPECT_EQ(t.w.parts[4].y, 138);
  EXPECT_EQ(t.w.parts[5].h, 74);
  EXPECT_EQ(t.w.parts[6].y, 138 + 23 + 74 + 5);
  // The closing paragraph starts at 240 and adds its own 23, the line gap of 5 and a final 18, so
  // the total is 286.
  EXPECT_EQ(t.w.total, 138 + 23 + 74 + 5 + 23 + 5 + 18);
}

TEST(layout, heightEstimates) {
  EXPECT_EQ(metrics::checkboxHeight(30, 200), 64);
  EXPECT_EQ(metrics::buttonHeight(4, 350), 32);
  EXPECT_EQ(metrics::buttonHeight(30, 200), 2 * 22 + 32);
  EXPECT_EQ(metrics::textHeight(10, 400, 17, 23), 23);
  // Integer division counts the extra lines: (17 * 30 - 1) / 201 = 509 / 201 = 2, so the height is
  // 2 * 22 + 23 = 67. Ten characters in 400 pixels give 169 / 401 = 0 and keep the plain 23.
  EXPECT_EQ(metrics::textHeight(30, 200, 17, 23), ((17 * 30 - 1) / 201) * 22 + 23);
  EXPECT_EQ(metrics::columnWidth(100, 20), 20);

  winDesk t;
  t.client(1000, 600);
  std::string label;
  for (int i = 0; i < 30; ++i) label += "选";
  t.show(screen("", "<form><label>" + label + "<input type=\"checkbox\" name=\"x\"></label></form>"));
  auto boxes = t.all("checkbox");
  ASSERT_EQ(boxes.size(), 1u);
  // The same control placed alone in a 200-pixel column, measured with the window's fonts.
  std::vector<widgetBox> alone;
  // The returned height must equal both the estimate for 30 characters in 200 pixels and the
  // height of the widget really placed; if they drift apart, lines overlap or leave holes.
  EXPECT_EQ(placeControl(t.w.layoutFor(t.w.width, t.w.height), *boxes[0], false, false, 200, 400, 200, alone), 64);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone.back().h, 64);
}

// No page is shown here, so the window holds just its opening text, and total stays 0 because no
// page has been laid out.
TEST(layout, startUpTextWithoutAPage) {
  winDesk t;
  ASSERT_EQ(t.w.parts.size(), 1u);
  EXPECT_EQ(windowText(t.w.parts[0].hwnd), "正在打开栎舟工作台…");
  EXPECT_EQ(t.w.parts[0].x, 30);
  EXPECT_EQ(t.w.parts[0].y, 42);
  EXPECT_EQ(t.w.total, 0);
  EXPECT_EQ(windowText(t.w.h), "栎舟 · 打印工作台");
}

// Shared by the three tests below. The preselected options, the ticked box and the line break
// inside the textarea are all relied on there, so a change of markup changes their expected
// values.
const char* kFieldsPage = R"(<form method="post" action="/action?key=k">
  <input type="hidden" name="act" value="save">
  <input name="user" value="alice">
  <input type="password" name="password">
  <textarea name="note">一
二</textarea>
  <select name="profile"><option value="a">甲</option><option value="b" selected>乙</option></select>
  <select name="many" multiple><option value="1" selected>一</option><option value="2">二</option><option value="3" selected>三</option></select>
  <input name="color" list="cl"><datalist id="cl"><option value="#FF0000">红</option></datalist>
  <label>最后一盘<input type="checkbox" name="final" value="1" checked></label>
  <label>普通<input type="checkbox" name="plain" value="on"></label>
  <input type="file" name="file" multiple>
  <button name="go" value="now">保存</button>
</form><a href="/?page=library">切片库</a>)";

// Finds the first control of that name in the body, line by line; the side column is not searched.
// It gives nullptr when nothing matches, and most callers dereference the result at once, so the
// name must exist on the page shown.
control* named(winDesk& t, std::string_view name) {
  for (auto& ln : t.w.page->body)
    for (control* c : ln)
      if (c->name == name) return c;
  return nullptr;
}

TEST(layout, widgetClassesAndTexts) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", kFieldsPage));
  struct row {
    const char* name;
    const char* cls;
    const char* text;
  } rows[] = {
      {"user", "Edit", "alice"},       {"password", "Edit", ""},    {"note", "Edit", "一\r\n二"},
      {"profile", "ComboBox", ""},     {"many", "ListBox", ""},     {"color", "ComboBox", ""},
      {"final", "Button", "最后一盘"}, {"plain", "Button", "普通"}, {"file", "Button", "选择一个或多个文件…"},
      {"go", "Button", "保存"},
  };
  for (auto& r : rows) {
    control* c = named(t, r.name);
    ASSERT_NE(c, nullptr) << r.name;
    HWND h = t.w.widgets.at(c);
    // Window class names do not depend on case, so the comparison ignores it.
    EXPECT_EQ(lstrcmpiW(base::wide(className(h)).c_str(), base::wide(r.cls).c_str()), 0)
        << r.name << " " << className(h);
    // The empty texts given for combo and list boxes are placeholders and are not compared.
    if (std::string_view(r.cls) != "ComboBox" && std::string_view(r.cls) != "ListBox") {
      EXPECT_EQ(t.w.text(h), r.text) << r.name;
    }
  }
  EXPECT_TRUE(GetWindowLongW(t.w.widgets.at(named(t, "password")), GWL_STYLE) & ES_PASSWORD);
  auto links = t.all("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(windowText(t.w.widgets.at(links[0])), "切片库");
  // The two switch-style boxes are the named ones only.
  EXPECT_EQ(t.w.switchLabels.size(), 1u);
  EXPECT_EQ(t.w.switchLabels.begin()->second, named(t, "final"));
  // Identifiers start at 101 on every layout, and lead back to their controls.
  EXPECT_EQ(GetDlgCtrlID(t.w.widgets.at(named(t, "user"))) > 100, true);
  // Every id in the buttons map must resolve through the window to the same handle the widgets map
  // holds, since a click arrives with only the id.
  for (auto& [id, c] : t.w.buttons) EXPECT_EQ(t.w.widgets.at(c), GetDlgItem(t.w.h, id));
}

TEST(layout, readGivesWhatAFormPostSends) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", kFieldsPage));
  using v = std::vector<std::string>;
  EXPECT_EQ(t.w.read(*named(t, "user")), v{"alice"});
  EXPECT_EQ(t.w.read(*named(t, "profile")), v{"b"});
  EXPECT_EQ(t.w.read(*named(t, "many")), (v{"1", "3"}));
  EXPECT_EQ(t.w.read(*named(t, "final")), v{"1"});
  // An unticked box yields an empty list rather than an empty string, as in an HTML form post.
  EXPECT_EQ(t.w.read(*named(t, "plain")), v{});
  EXPECT_EQ(t.w.read(*named(t, "note")), v{"一\r\n二"});
  // A suggestion typed as its label sends the value; other text goes as typed.
  HWND color = t.w.widgets.at(named(t, "color"));
  // Suggestions are displayed as label, dot, value; read has to map that whole text back to the
  // bare value.
  SetWindowTextW(color, L"红 · #FF0000");
  EXPECT_EQ(t.w.read(*named(t, "color")), v{"#FF0000"});
  SetWindowTextW(color, L"#00FF00");
  EXPECT_EQ(t.w.read(*named(t, "color")), v{"#00FF00"});
  // A select with nothing chosen sends nothing.
  send(t.w.widgets.at(named(t, "profile")), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(t.w.read(*named(t, "profile")), v{});

  // The pressed button is passed in so that its own name and value join the post; the lambda
  // supplies what the widgets hold now instead of the markup's values.
  auto values = formValues(*named(t, "go")->form, named(t, "go"), [&](const control& c) { return t.w.read(c); });
  EXPECT_EQ(http::firstValue(values, "act"), "save");
  EXPECT_EQ(http::firstValue(values, "go"), "now");
  EXPECT_EQ(values["many"], (v{"1", "3"}));
}

TEST(layout, keepingInputAcrossARelayout) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", kFieldsPage));
  // Each value differs from the markup, so kept and reset input can be told apart: profile, for
  // one, goes to index 0 while the markup selects index 1. Handles are looked up afresh on each
  // call instead of being held across a draw.
  auto type = [&] {
    SetWindowTextW(t.w.widgets.at(named(t, "user")), L"bob");
    SetWindowTextW(t.w.widgets.at(named(t, "password")), L"secret");
    send(t.w.widgets.at(named(t, "final")), BM_SETCHECK, BST_UNCHECKED, 0);
    send(t.w.widgets.at(named(t, "plain")), BM_SETCHECK, BST_CHECKED, 0);
    send(t.w.widgets.at(named(t, "profile")), CB_SETCURSEL, 0, 0);
  };
  type();
  t.w.draw(false);  // a new page or paging shows the markup's values
  EXPECT_EQ(t.w.text(t.w.widgets.at(named(t, "user"))), "alice");
  EXPECT_EQ(send(t.w.widgets.at(named(t, "final")), BM_GETCHECK, 0, 0), BST_CHECKED);

  type();
  control* file = named(t, "file");
  // Picked files are keyed by control, and the same pointer still finds its widget after the
  // redraw. The button then shows the first file's name without its folder, plus the count.
  t.w.files[file] = {"C:\\slices\\盒子.3mf", "C:\\slices\\b.3mf"};
  t.w.draw(true);  // resizing, picking files, choosing the opener keep them
  EXPECT_EQ(t.w.text(t.w.widgets.at(named(t, "user"))), "bob");
  EXPECT_EQ(t.w.text(t.w.widgets.at(named(t, "password"))), "secret");
  EXPECT_EQ(send(t.w.widgets.at(named(t, "final")), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(send(t.w.widgets.at(named(t, "plain")), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(send(t.w.widgets.at(named(t, "profile")), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(t.w.text(t.w.widgets.at(file)), "盒子.3mf 等 2 个文件");
  EXPECT_EQ(t.w.files.at(file).size(), 2u);
}

TEST(layout, queueBandsCoverTheRowAndItsTimeline) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", R"(<form method="post" action="/action"><table data-queue>
      <tr><th>切片</th><th>次数</th></tr>
      <tr data-time-stop="0"><td>盒子</td><td><input name="copies" value="2"></td></tr>
      <tr data-time-stop="1"><td>盖子</td><td><input name="copies" value="1"></td></tr>
      </table></form>)"));
  // Two bands for three table rows: the heading row gets none.
  ASSERT_EQ(t.w.queueBands.size(), 2u);
  auto& b0 = t.w.queueBands[0];
  // The handle control carries the row's data-time-stop as its value and shows the first cell's
  // text behind a grip sign.
  EXPECT_EQ(b0.row->kind, "queueHandle");
  EXPECT_EQ(b0.row->value, "0");
  EXPECT_EQ(t.w.text(t.w.widgets.at(b0.row)), "≡ 盒子");
  // The band runs from the row to the start of the line after its timeline line.
  EXPECT_EQ(b0.bottom, t.w.queueBands[1].top);
  // This is only a lower bound of 83; the exact end is fixed by the check above, that the bands
  // meet without a gap.
  EXPECT_GT(b0.bottom - b0.top, 48 + 5 + 30);
}

}  // namespace
}  // namespace sf::desktop
