// The pure layout: page models from markup placed for given client sizes and DPI, with a measurer that
// stands in for the window's fonts. The window only makes widgets at these places (its Wine tests check
// that the places arrive on screen).
#include "page/layout.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace sf::page {
namespace {

std::string screen(std::string_view side, std::string_view body) {
  return "<html><body><div class=\"side\">" + std::string(side) + "</div><div class=\"main\">" + std::string(body) +
         "</div></body></html>";
}

// Uses EXPECT because ASSERT needs a void function. The streamed error is evaluated only when the
// check fails, so error() is not called on a page that was built. After a failure the caller goes
// on with an empty page.
desktopPage pageOf(const std::string& markup) {
  auto built = buildDesktopPage(markup);
  EXPECT_TRUE(built) << built.error().message;
  return built ? std::move(*built) : desktopPage{};
}

// The page goes in by address and the resulting widgets point back to its controls, so a caller
// keeps the page in a variable that outlives the layout.
pageLayout laidOut(const desktopPage& page, int width, int height = 700, textMeasure measure = {},
                   pictureSize pictures = {}) {
  layoutInput in;
  in.page = &page;
  in.width = width;
  in.height = height;
  in.measure = std::move(measure);
  in.pictures = std::move(pictures);
  return layoutPage(in);
}

// One line per widget: what, side or body, place and text; the golden form of a layout.
std::string dump(const pageLayout& l) {
  // Indexed by the number of the widget kind, so the names must stand in the order of the
  // enumerators. A kind put in the middle of the enum needs its name at the same place here, or
  // later kinds print under a neighbour's name.
  static const char* names[] = {"text",        "edit",        "password",   "textarea",  "fileButton",  "listBox",
                                "dropList",    "comboEdit",   "checkbox",   "button",    "cardButton",  "cardPicture",
                                "queueHandle", "queueImport", "timeStop",   "clockMark", "progressBar", "figure",
                                "picture",     "swatch",      "plateStrip", "timeline"};
  std::string out;
  for (const auto& b : l.widgets) {
    out += std::string(names[static_cast<int>(b.what)]) + (b.side ? " side " : " ") + std::to_string(b.x) + "," +
           std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
    if (!b.text.empty()) out += " " + b.text;
    out += "\n";
  }
  return out;
}

TEST(layout, bodyColumnsAndTheirWidths) {
  struct row {
    const char* what;
    std::string body;
    int width;
    std::vector<int> xs, ws;
  };
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "<td>" + std::to_string(i) + "</td>";
  // Gaps are 6 wide, so the second of eight columns starts at 200 + 92 + 6 = 298. At 600 the queue
  // title's fixed widths would leave 378 - 165 - 200 - 18 = -5 for the third column; the narrower
  // four and their three gaps fill 378 again. Twenty columns share 78, less than their gaps alone.
  const row rows[] = {
      // 1000 wide: side 177, usable 778, eight columns of (778 - 48 + 6) / 8 = 92.
      {"eight columns",
       "<table><tr>" + eight + "</tr></table>",
       1000,
       {200, 298, 396, 494, 592, 690, 788, 886},
       {92, 92, 92, 92, 92, 92, 92, 92}},
      // The queue title line: widths 165, 100, m - 165 - 200 - 18, 100 (m = 978 at 1200).
      {"queue title", "<h1 data-queue-title>打印队列</h1>", 1200, {200, 371, 477, 1078}, {165, 100, 595, 100}},
      {"queue title, narrow", "<h1 data-queue-title>打印队列</h1>", 600, {200, 300, 369, 515}, {94, 63, 140, 63}},
      // Columns never get narrower than 20.
      {"twenty columns",
       "<table><tr>" + eight + eight + "<td>a</td><td>b</td><td>c</td><td>d</td></tr></table>",
       300,
       {200, 226},
       {20, 20}},
  };
  for (const auto& r : rows) {
    auto page = pageOf(screen("", r.body));
    auto l = laidOut(page, r.width);
    // The expected lists may be shorter than the line: twenty columns are checked by their first
    // two. Too few widgets end the test before the indexing below.
    ASSERT_GE(l.widgets.size(), r.xs.size()) << r.what;
    for (std::size_t j = 0; j < r.xs.size(); ++j) {
      EXPECT_EQ(l.widgets[j].x, r.xs[j]) << r.what << " " << j;
      EXPECT_EQ(l.widgets[j].w, r.ws[j]) << r.what << " " << j;
      EXPECT_EQ(l.widgets[j].y, 18) << r.what << " " << j;
    }
  }
}

// The hidden field gets no widget. Each body item starts 5 below the height the one before
// returns, which need not be its widget's height: label and edit return 23 + 32 = 55, so the drop
// list starts at 54 + 55 + 5 = 114. It returns 32 of its 220, and the check box starts at 151.
TEST(layout, aFullPageAsGoldenText) {
  auto page = pageOf(screen("<p class=\"title\">打印工作台</p><a href=\"/?page=library\">切片库</a>",
                            R"(<h2>设置</h2><form method="post" action="/action?key=k">
  <input type="hidden" name="act" value="save">
  <label>名称<input name="user" value="甲"></label>
  <select name="profile"><option value="a">甲</option><option value="b" selected>乙</option></select>
  <label>最后一盘<input type="checkbox" name="final" value="yes" checked></label>
  <button>保存</button><button>取消</button>
</form>)"));
  auto l = laidOut(page, 1000);
  EXPECT_EQ(dump(l),
            "text side 15,3 149x35 打印工作台\n"
            "button side 15,42 149x32 切片库\n"
            "text 200,18 778x31 设置\n"
            "text 200,54 778x22 名称\n"
            "edit 200,77 778x32 甲\n"
            "dropList 200,114 778x220\n"
            "checkbox 200,151 778x28 最后一盘\n"
            "button 200,184 350x32 保存\n"
            "button 200,221 350x32 取消\n");
  // The last button, its gap, and a bottom margin equal to the 18 above the first body line make
  // 276.
  EXPECT_EQ(l.total, 221 + 32 + 5 + 18);
  EXPECT_TRUE(l.fits);
}

TEST(layout, fieldsWithLabelsAndWhatEachKindReturns) {
  auto page = pageOf(screen("", R"(<form>
  <label>用户<input name="user"></label>
  <label>方案<select name="p"><option>甲</option></select></label>
  <label>备注<textarea name="n">一
二</textarea></label>
  <select name="m" multiple><option>一</option></select>
  <input type="file" name="f" multiple>
</form>)"));
  auto l = laidOut(page, 1000);
  struct want {
    widgetKind what;
    int y, h;
  };
  const want rows[] = {
      {widgetKind::text, 18, 22},     {widgetKind::edit, 41, 32},        // 23 + 32: next line at 18 + 55 + 5
      {widgetKind::text, 78, 22},     {widgetKind::dropList, 101, 220},  // returns 55 though 220 high
      {widgetKind::text, 138, 22},    {widgetKind::textarea, 161, 74},   //
      {widgetKind::listBox, 240, 91}, {widgetKind::fileButton, 336, 32},
  };
  // Label and textarea return 23 + 74 = 97, so the list box starts at 138 + 97 + 5 = 240, and its
  // 91 put the file button at 336.
  ASSERT_EQ(l.widgets.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(l.widgets[i].what, rows[i].what) << i;
    EXPECT_EQ(l.widgets[i].y, rows[i].y) << i;
    EXPECT_EQ(l.widgets[i].h, rows[i].h) << i;
  }
  // The markup has a bare line feed, while a Windows multi-line edit breaks its lines at CR LF.
  EXPECT_EQ(l.widgets[5].text, "一\r\n二");
  EXPECT_EQ(l.widgets[7].text, "选择一个或多个文件…");

  // Picked files name the first and count the rest.
  std::map<control*, std::vector<std::string>> files{{l.widgets[7].c, {"C:\\a\\甲.3mf", "/b/乙.3mf"}}};
  // The same page is laid out again because the map is keyed by the address of its control; a page
  // built afresh would have other controls and the picks would not be found.
  layoutInput in;
  in.page = &page;
  in.width = 1000;
  in.height = 700;
  in.files = &files;
  EXPECT_EQ(layoutPage(in).widgets[7].text, "甲.3mf 等 2 个文件");
}

// A window of 422 leaves the body 422 - 177 - 45 = 200. The text's width divided by 201 gives the
// extra lines: thirty characters at 14 are 420, so a check box gets 2 extra lines of 18 on its
// first 28, which is 64. Measured at 600 plus 20 for the box it gets 3, which is 82.
TEST(layout, heightEstimatesAndWhatAMeasurerAdds) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "选";
  struct row {
    const char* what;
    std::string body;
    int width;
    int measured;  // what the measurer reports for every text; 0: nothing known
    int height;
  };
  // Text and headings subtract 1 before dividing, so a width of exactly 201 is still one line;
  // check boxes and buttons do not. The estimate counts characters, not their UTF-8 bytes.
  const row rows[] = {
      {"check box of 30 characters in 200", "<form><label>" + thirty + "<input type=checkbox name=x></label></form>",
       200 * 1 + 222, 0, (30 * 14 / 201) * 18 + 28},
      {"a measured check box needs its box too",
       "<form><label>" + thirty + "<input type=checkbox name=x></label></form>", 422, 600,
       ((600 + 20) / 201) * 18 + 28},
      {"a narrower measure never takes room away",
       "<form><label>" + thirty + "<input type=checkbox name=x></label></form>", 422, 10, (30 * 14 / 201) * 18 + 28},
      {"button of 30 characters", "<form><button>" + thirty + "</button><button>b</button></form>", 422, 0,
       (30 * 17 / 201) * 22 + 32},
      {"text within its column", "<p>十个字十个字十个字</p>", 622, 0, 23},
      {"text wrapped by its estimate", "<p>" + thirty + "</p>", 422, 0, ((17 * 30 - 1) / 201) * 22 + 23},
      {"text wrapped by its measure", "<p>ab</p>", 422, 450, ((450 - 1) / 201) * 22 + 23},
      {"heading", "<h1>" + thirty + "</h1>", 422, 0, ((28 * 30 - 1) / 201) * 22 + 42},
  };
  for (const auto& r : rows) {
    auto page = pageOf(screen("", r.body));
    int measured = r.measured;
    auto l = laidOut(page, r.width, 700, [measured](fontKind, std::string_view) { return measured; });
    ASSERT_FALSE(l.widgets.empty()) << r.what;
    EXPECT_EQ(l.widgets[0].h, r.height) << r.what;
  }
}

// The lone button stops at 350. In the table each of two columns gets (1178 - 12 + 6) / 2 = 586,
// by the sum used for eight columns, so a link that fills its cell shows that the cap does not
// apply there.
TEST(layout, buttonsAreCappedAloneButNotInColumns) {
  auto page = pageOf(screen("<a href=\"/?page=library\">切片库</a>",
                            "<form><button>保存</button></form><table><tr><td><a href=\"/x\">甲</a></td><td>"
                            "<a href=\"/y\">乙</a></td></tr></table>"));
  auto l = laidOut(page, 1400);
  ASSERT_EQ(l.widgets.size(), 4u);
  EXPECT_EQ(l.widgets[0].w, 177 - 15 - 13) << "side buttons fill the side";
  EXPECT_EQ(l.widgets[1].w, 350);
  EXPECT_EQ(l.widgets[2].w, metrics::columnWidth(1400 - 177 - 45, 2));
}

TEST(layout, theSignInPage) {
  auto page = pageOf(
      "<html><body><div class=\"brand\"><p class=\"wordmark\">栎舟</p></div><div "
      "class=\"sheet\"><form><label>账号<input "
      "name=\"user\"></label></form></div></body></html>");
  ASSERT_TRUE(page.login);
  struct row {
    int width, height;
    int sideX, sideY, sideW, bodyX, bodyY, bodyW;
  };
  // At 1000 the side takes 360 and leaves 1000 - 360 - 45 = 595, cut to 430; at 700 it takes 252
  // and leaves 403, under the cap. The wordmark sits at a quarter of the height, 600 / 4 = 150,
  // but at 175 in the tall window, where a quarter would be 300.
  const row rows[] = {
      // Side 36 % of the width; the form at most 430 wide, y the smaller of height / 6 and 110.
      {1000, 600, 24, 150, 360 - 37, 360 + 23, 100, 430},
      {700, 1200, 24, 175, 252 - 37, 252 + 23, 110, 403},
  };
  for (const auto& r : rows) {
    auto l = laidOut(page, r.width, r.height);
    ASSERT_EQ(l.widgets.size(), 3u);
    EXPECT_TRUE(l.widgets[0].side);
    EXPECT_EQ(l.widgets[0].font, fontKind::brand);
    EXPECT_EQ(l.widgets[0].h, 43);
    EXPECT_EQ(l.widgets[0].x, r.sideX);
    EXPECT_EQ(l.widgets[0].y, r.sideY);
    EXPECT_EQ(l.widgets[0].w, r.sideW);
    EXPECT_EQ(l.widgets[1].x, r.bodyX);
    EXPECT_EQ(l.widgets[1].y, r.bodyY);
    EXPECT_EQ(l.widgets[1].w, r.bodyW);
  }
}

// A band is the vertical strip of one queue row with its finish list. The gap after the list
// belongs to the band above, so bands meet without a hole between them: the first runs from 174 to
// 262 and the second from there to 350.
TEST(layout, queueRowsBandsAndTheImportButton) {
  auto page = pageOf(screen("", R"(<h1 data-queue-title>打印队列</h1>
<form><button data-queue-import>导入切片</button></form>
<table data-queue><tr><th>切片</th><th>盘</th></tr>
<tr data-time-stop="0"><td>一</td><td>1</td></tr>
<tr data-time-stop="1"><td>二</td><td>2</td></tr></table>)"));
  auto l = laidOut(page, 1000);
  ASSERT_EQ(l.bands.size(), 2u);
  ASSERT_NE(l.queuePicker, nullptr);
  EXPECT_EQ(l.queuePicker->kind, "queueImport");
  // Title 56, import 62, header row 23, then each row 48 and its finish list 30, 5 apart.
  int row0 = 18 + 56 + 5 + 62 + 5 + 23 + 5;
  EXPECT_EQ(l.bands[0].top, row0);
  EXPECT_EQ(l.bands[0].bottom, row0 + 48 + 5 + 30 + 5);
  EXPECT_EQ(l.bands[1].top, l.bands[0].bottom);
  EXPECT_EQ(l.bands[1].row->value, "1");
  EXPECT_EQ(l.total, l.bands[1].bottom + 18);
}

// A printer card: the name a button beside the picture, the card's lines under the name and beside the picture
// too, the next card below the taller of the two; the queue's rack picture across the column.
TEST(layout, printerCardsAreBlocksAndTheRackPictureSpansTheColumn) {
  auto page = pageOf(screen("", R"(<div class="box" data-card><a data-machine="/monitor-a1.png" href="/p?id=1">A1-01</a>
<p>打印中</p><progress value="45" max="100"></progress></div>
<div class="box" data-card><a data-machine="/monitor-a1.png" href="/p?id=2">A1-02</a><p>空闲</p></div>
<p>下</p><div data-timeline><span data-run="0" data-slice="s">一</span></div>)"));
  auto l = laidOut(page, 1000);
  // The lines start at 200 + 76 + 8 = 284. In the first card they reach 110, past the picture's 18
  // + 80 + 5 = 103. In the second they reach only 185, so the picture's 203 decides where the next
  // text starts, and the 8 between cards is not added before it.
  EXPECT_EQ(dump(l),
            "cardButton 284,18 350x34 A1-01\n"
            "cardPicture 200,18 76x80\n"
            "text 284,57 694x23 打印中\n"
            "progressBar 284,88 350x14 45\n"
            "cardButton 284,118 350x34 A1-02\n"  // below the first card's lines (110), then 8 apart
            "cardPicture 200,118 76x80\n"
            "text 284,157 694x23 空闲\n"
            "text 200,203 778x23 下\n"  // below the second picture: 118 + 85
            "timeline 200,235 778x62\n");
}

TEST(layout, picturesTakeTheSizeTheirPictureAllows) {
  auto page =
      pageOf(screen("<img src=\"/monitor-logo.png\"><img src=\"/gone.png\">", "<img src=\"/pic?id=1\"><p>下</p>"));
  // Stands in for the loaded pictures, chosen by route. Proportions are kept within the limits:
  // 200 by 100 becomes 56 by 28, and 400 by 600 becomes 145 high and 145 * 400 / 600 = 96 wide,
  // the fraction dropped.
  auto sizes = [](const control& c) -> std::optional<base::extent> {
    if (c.route == "/gone.png") return std::nullopt;
    if (c.route == "/monitor-logo.png") return base::extent{200, 100};
    return base::extent{400, 600};
  };
  auto l = laidOut(page, 1000, 700, {}, sizes);
  ASSERT_EQ(l.widgets.size(), 3u);
  EXPECT_EQ(l.widgets[0].what, widgetKind::picture);
  EXPECT_EQ(l.widgets[0].w, 56) << "the side logo is at most 56 wide";
  EXPECT_EQ(l.widgets[0].h, 28);
  EXPECT_EQ(l.widgets[1].h, 145) << "height limited to 145";
  EXPECT_EQ(l.widgets[1].w, 96);
  EXPECT_EQ(l.widgets[2].y, 18 + 145 + 5) << "a missing picture takes no room";
}

// The layout works in logical pixels, 96 to the inch, and converting to the screen cuts fractions
// off: at 120 DPI, 18 * 120 / 96 = 22.5 becomes 22. The client width is converted the other way
// first, so all four rows share one logical layout.
TEST(layout, devicePixelsAndScrollingAtEachDpi) {
  auto page = pageOf(screen("<p>侧</p>", "<p>正文</p>"));
  struct row {
    int dpi, clientWidth;
    int logicalWidth;
    deviceRect body;  // the body text on screen, not scrolled
  };
  const row rows[] = {
      {96, 1000, 1000, {200, 18, 778, 23}},
      {120, 1250, 1000, {250, 22, 972, 28}},
      {144, 1500, 1000, {300, 27, 1167, 34}},
      {192, 2000, 1000, {400, 36, 1556, 46}},
  };
  for (const auto& r : rows) {
    int w = toLogical(r.clientWidth, r.dpi);
    EXPECT_EQ(w, r.logicalWidth) << r.dpi;
    auto l = laidOut(page, w);
    ASSERT_EQ(l.widgets.size(), 2u);
    auto s = onScreen(l.widgets[1], 0, r.dpi);
    EXPECT_EQ(s.x, r.body.x) << r.dpi;
    EXPECT_EQ(s.y, r.body.y) << r.dpi;
    EXPECT_EQ(s.w, r.body.w) << r.dpi;
    EXPECT_EQ(s.h, r.body.h) << r.dpi;
    // The scroll position is logical too and comes off before converting: 18 - 10 = 8, which is 12
    // device pixels at 144 DPI.
    EXPECT_EQ(onScreen(l.widgets[1], 10, r.dpi).y, toDevice(8, r.dpi)) << r.dpi;
  }

  struct scroll {
    int position, total, height, sideBottom;
    int body, side;
  };
  // The body is held between 0 and total - height, so 5000 becomes 2000 - 600 = 1400. The side
  // follows it until its own bottom is in view, at 900 - 600 = 300. In the last row the page is
  // shorter than the window, so the body stays at 0 and the taller side stays with it.
  const scroll scrolls[] = {
      {-5, 2000, 600, 300, 0, 0},        {500, 2000, 600, 300, 500, 0}, {500, 2000, 600, 900, 500, 300},
      {5000, 2000, 600, 900, 1400, 300}, {100, 500, 600, 900, 0, 0},
  };
  for (const auto& s : scrolls) {
    auto o = scrollFor(s.position, s.total, s.height, s.sideBottom);
    EXPECT_EQ(o.body, s.body) << s.position << " " << s.total;
    EXPECT_EQ(o.side, s.side) << s.position << " " << s.total;
  }
}

// Without a page the layout is one line of start-up text and a total of 0. The smallest window
// that fits is 200 by 100, both bounds included.
TEST(layout, startUpTextAndAWindowTooSmall) {
  layoutInput in;
  in.width = 1000;
  in.height = 700;
  auto l = layoutPage(in);
  EXPECT_EQ(dump(l), "text 30,42 400x40 正在打开栎舟工作台…\n");
  EXPECT_EQ(l.total, 0);

  auto page = pageOf(screen("", "<p>正文</p>"));
  EXPECT_FALSE(laidOut(page, 199, 700).fits);
  EXPECT_FALSE(laidOut(page, 800, 99).fits);
  EXPECT_TRUE(laidOut(page, 200, 100).fits);
}

TEST(layout, kindsAreValues) {
  struct row {
    const char* text;
    controlKind kind;
  };
  const row rows[] = {{"queueHandle", controlKind::queueHandle},
                      {"timeStop", controlKind::timeStop},
                      {"suggest", controlKind::suggest},
                      {"number", controlKind::other},
                      {"", controlKind::other}};
  for (const auto& r : rows) EXPECT_EQ(kindOf(r.text), r.kind) << r.text;
  // The datalist stands after the input that names it, so its options must be found wherever it is
  // in the markup. It makes no line of its own, which leaves two lines.
  auto page = pageOf(screen("",
                            "<form><input name=c list=l><datalist id=l><option value=1>一</option></datalist>"
                            "<input type=number name=n></form>"));
  ASSERT_EQ(page.body.size(), 2u);
  EXPECT_TRUE(page.body[0][0]->is(controlKind::suggest)) << "a field with suggestions changes its kind";
  EXPECT_TRUE(page.body[1][0]->is(controlKind::other));
  auto l = laidOut(page, 1000);
  EXPECT_EQ(l.widgets[1].what, widgetKind::text) << "an input type the shell does not know shows as text";
}

}  // namespace
}  // namespace sf::page
