/*
 * Builds page models from small pieces of markup and compares the element tree, the lines of
 * controls, the forms and the values a form would post. Many tests go through build, which puts
 * the markup in the main column of a signed-in frame, and compare the kind:label text that show
 * makes of the lines; finer details are checked on the controls themselves. Controls point back to
 * their forms, so a button found in a line leads to what it posts. The last tests turn forms into
 * values with formValues and put posted values back with refill.
 */
#include "page/page.h"

#include <gtest/gtest.h>

#include "model.h"

namespace sf::page {
namespace {

using test::all;
using test::framed;
using test::ofKind;
using test::show;

// The frame's side holds one link and no table, so tables in the given markup are numbered from 1.
// The map gives the page to show for each table number, counted from 0.
desktopPage build(const std::string& main, std::map<int, int> pages = {}) {
  auto p = buildDesktopPage(framed(main), std::move(pages));
  EXPECT_TRUE(p) << p.error().message;
  return p ? std::move(*p) : desktopPage{};
}

using lines = std::vector<std::string>;

// The stray end tag closes the p, so the </p> after it finds just the root open and must leave it
// alone. The root has no tag and holds the top-level elements; the doctype and the comment add no
// child.
TEST(element, parsesTextAttributesAndLooseMarkup) {
  auto root = parsePage(
      "<!DOCTYPE html><!-- x --><div class=\"a b\" hidden data-x='1'>one<br>two<b>three</b></div>"
      "<p>&nbsp;&amp;</i></p>");
  ASSERT_TRUE(root) << root.error().message;
  EXPECT_TRUE(root->tag.empty());
  ASSERT_EQ(root->children.size(), 2u) << "an unmatched end tag pops whatever is open";
  const auto& div = root->children[0];
  EXPECT_EQ(div.tag, "div");
  EXPECT_EQ(div.attr("hidden"), "hidden") << "a bare attribute's value is its name";
  EXPECT_TRUE(has(div, "data-x"));
  EXPECT_FALSE(div.has("data-y"));
  EXPECT_EQ(content(div), "onetwothree") << "a br contributes nothing";
  EXPECT_EQ(content(root->children[1]), "\u00A0&");

  // The result is the address of the element inside the tree, not a copy, so it is good only while
  // the tree lives.
  EXPECT_EQ(find(*root, "a b"), &div) << "the whole class attribute is compared";
  EXPECT_EQ(find(*root, "a"), nullptr);
  EXPECT_EQ(find(div, "a b"), &div) << "the search starts with the element itself";
}

// Links and pictures count, plain text and bold do not.
TEST(element, hasFieldsLooksOnlyBelowTheElement) {
  auto root = parsePage("<p><a href=x>l</a></p><p><span><img src=y></span></p><p>text <b>bold</b></p><a>x</a>");
  ASSERT_TRUE(root);
  EXPECT_TRUE(hasFields(root->children[0]));
  EXPECT_TRUE(hasFields(root->children[1])) << "any depth counts";
  EXPECT_FALSE(hasFields(root->children[2]));
  EXPECT_FALSE(hasFields(root->children[3])) << "the element itself does not count";
}

// The divs are never closed, so they nest 300 deep. Both parsePage and buildDesktopPage have to
// hand the failure on.
TEST(element, tokenizerErrorsComeBackUnchanged) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<div>";
  auto root = parsePage(deep);
  ASSERT_FALSE(root) << "nesting deeper than the tokenizer's limit fails instead of recursing";
  EXPECT_FALSE(root.error().message.empty());
  EXPECT_FALSE(buildDesktopPage(deep));
}

// A page needs one of two pairs, side and main or brand and sheet. The second pair sets login,
// with brand filling left and sheet filling body. The bad pages have main alone, brand alone and
// neither.
TEST(pageRoots, signInPageAndIncompletePages) {
  auto login = buildDesktopPage("<div class=\"brand\"><h1>栎舟</h1></div><div class=\"sheet\"><h2>登录</h2></div>");
  ASSERT_TRUE(login) << login.error().message;
  EXPECT_TRUE(login->login);
  EXPECT_EQ(show(login->left), lines{"h1:栎舟"});
  EXPECT_EQ(show(login->body), lines{"h2:登录"});

  for (std::string bad : {"<div class=\"main\"><p>x</p></div>", "<div class=\"brand\"></div>", "<p>nothing</p>"}) {
    auto p = buildDesktopPage(bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().message, "工作台页面资料不完整");
  }
}

// A paragraph around a link gives the link, a paragraph of blanks gives nothing, and labels lose
// the blanks around them. Each run of text in a div becomes a text control, so the b splits that
// div in two. What stands in a head or a loose option is not shown.
TEST(walk, blocksTextsLinksAndPictures) {
  auto p = build(
      "<p> <a href=\"/?page=queue\"> 队列 </a> </p>"
      "<p>\n  纯文本  \n</p>"
      "<p>   </p>"
      "<h1>标题</h1><span>跨</span><strong>粗</strong>"
      "<div>直接 <b>文字</b></div>"
      "<a href=\"/m\" data-machine=\"/monitor-a1.png\">A1 打印中</a>"
      "<img src=\"/logo.png\" alt=\"标志\"><i style=\"background-color:#146B4A\"></i><i style=\"red\"></i>"
      "<head><p>看不见</p></head><option>看不见</option>");
  EXPECT_EQ(show(p.left), lines{"link:工作台"});
  EXPECT_EQ(show(p.body), (lines{"link:队列", "p:纯文本", "h1:标题", "span:跨", "strong:粗", "text:直接", "text:文字",
                                 "machineCard:A1 打印中", "image:标志", "swatch:", "swatch:"}));
  // Indexes follow the list above: 7 is the machine card, 8 the picture, 9 and 10 the swatches.
  auto body = all(p.body);
  EXPECT_EQ(body[0]->route, "/?page=queue");
  EXPECT_EQ(body[7]->route, "/m");
  EXPECT_EQ(body[7]->value, "/monitor-a1.png");
  EXPECT_EQ(body[8]->route, "/logo.png");
  EXPECT_EQ(body[9]->color, "146B4A");
  EXPECT_EQ(body[10]->color, "red") << "a style without the prefix is taken whole";
  EXPECT_FALSE(p.login);
}

// A label comes from the label element around the field, from its placeholder, or from a text kept
// for its name: copies alone gives 打印次数, with a placeholder 几次, and mystery stays empty. An empty
// type makes an edit, while number is kept as the kind.
TEST(walk, formsFieldsAndButtons) {
  auto p = build(
      "<input name=\"outside\">"
      "<form method=\"POST\" action=\"/action?key=K\">"
      "<input type=\"hidden\" name=\"act\" value=\"row\">"
      "<label>名称 <input name=\"name\" value=\"灯罩\"></label>"
      "<label><i style=\"background-color:#146B4A\"></i>颜色<input type=\"checkbox\" name=\"c\" value=\"yes\" "
      "checked></label>"
      "<label>空标签</label>"
      "<input name=\"copies\"><input name=\"mystery\"><input name=\"copies\" placeholder=\"几次\"><input type=\"\" "
      "name=\"q\">"
      "<select name=\"s\" multiple><option value=\"1\"> 一 </option><option selected> 二 </option><b>x</b></select>"
      "<textarea name=\"notes\"> 多行 </textarea>"
      "<input type=\"file\" name=\"file\" multiple><input type=\"number\" name=\"wait\" value=\"30\">"
      "<button name=\"act2\" value=\"go\"> 保存 </button>"
      "</form><form action=\"/x\"><button>无名</button></form>");
  ASSERT_EQ(p.forms.size(), 2u);
  const auto& f = *p.forms[0];
  EXPECT_EQ(f.path, "/action?key=K");
  EXPECT_TRUE(f.post) << "the method is compared ignoring case";
  EXPECT_FALSE(p.forms[1]->post);

  lines names;
  for (auto* c : f.fields) names.push_back(c->kind + ":" + c->name + ":" + c->label);
  EXPECT_EQ(names, (lines{"hidden:act:", "edit:name:名称", "checkbox:c:颜色", "edit:copies:打印次数",
                          "edit:mystery:", "edit:copies:几次", "edit:q:查找名称",
                          "select:s:", "textarea:notes:", "file:file:选择文件", "number:wait:"}))
      << "fields outside forms are dropped, hidden ones are fields but not shown, buttons are not fields";
  // Eleven fields less the hidden one, plus a button from each form, make 12. The label without a
  // field adds nothing.
  EXPECT_EQ(all(p.body).size(), f.fields.size() - 1 + 2) << "every field but the hidden one, plus two buttons";

  auto* check = f.fields[2];
  EXPECT_EQ(check->color, "146B4A");
  EXPECT_TRUE(check->checked);
  EXPECT_EQ(check->value, "yes");
  // The b between the options is skipped, so two choices remain. Labels are trimmed for display,
  // but values are kept as written, like the textarea's below.
  auto* select = f.fields[7];
  EXPECT_TRUE(select->multi);
  ASSERT_EQ(select->choices.size(), 2u);
  EXPECT_EQ(select->choices[0].value, "1");
  EXPECT_EQ(select->choices[0].label, "一");
  EXPECT_EQ(select->choices[1].value, " 二 ") << "without a value attribute the untrimmed content is sent";
  EXPECT_TRUE(select->choices[1].selected);
  EXPECT_EQ(f.fields[8]->value, " 多行 ");
  EXPECT_TRUE(f.fields[9]->multi);

  auto buttons = ofKind(p.body, "button");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->label, "保存");
  EXPECT_EQ(buttons[0]->name, "act2");
  EXPECT_EQ(buttons[0]->value, "go");
  EXPECT_EQ(buttons[0]->form, &f);
  EXPECT_EQ(buttons[1]->form, p.forms[1].get());
}

// The list attribute is looked up by datalist id. With options the field becomes a suggest whose
// labels join text and value, while K alone is what the choice holds. An empty list and an unknown
// id both leave an edit.
TEST(walk, datalistsBecomeSuggestionListsOnlyWithOptions) {
  auto p = build(
      "<datalist id=\"colors\"><option value=\"K\"> 黑色 </option><option value=\"W\">白色</option></datalist>"
      "<datalist id=\"none\"></datalist>"
      "<form action=\"/a\"><input name=\"color\" list=\"colors\"><input name=\"code\" list=\"none\">"
      "<input name=\"x\" list=\"missing\"></form>");
  auto fields = p.forms.at(0)->fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->kind, "suggest");
  ASSERT_EQ(fields[0]->choices.size(), 2u);
  EXPECT_EQ(fields[0]->choices[0].label, "黑色 · K");
  EXPECT_EQ(fields[0]->choices[0].value, "K");
  EXPECT_EQ(fields[1]->kind, "edit") << "a datalist without options leaves an edit";
  EXPECT_EQ(fields[1]->label, "组件");
  EXPECT_EQ(fields[2]->kind, "edit");
  EXPECT_EQ(show(p.body), (lines{"suggest:", "edit:组件", "edit:"})) << "datalists themselves show nothing";
}

// Opener, import and time stop markers put the shell's own controls in place of the element's
// content. The titles keep their text and get totals behind it on the same line. The strip takes
// two of its three spans, those with a caption. The import label keeps its blanks, while the
// titles are trimmed.
TEST(walk, shellMarkers) {
  auto p = build(
      "<div class=\"plate-strip\"><span data-caption=\"盘 1\" data-thumb=\"/t1\"></span><span>skip</span>"
      "<span data-caption=\"盘 2\" data-thumb=\"/t2\"></span></div>"
      "<div data-opener><button>不会出现</button></div>"
      "<h1 data-queue-title> 打印队列 </h1>"
      "<h1 data-time-title> 生产计划 </h1>"
      "<form action=\"/i\"><label data-queue-import> 点击选择 <input type=\"file\" name=\"file\"></label></form>"
      "<div data-time-stop=\"S_1\"><p>不会出现</p></div>");
  EXPECT_EQ(show(p.body), (lines{"plateStrip:", "chooseApp:选择应用… | resetApp:恢复系统默认",
                                 "h1:打印队列 | plateCount: | timeTotal: | gramTotal:", "h1:生产计划 | timeTotal:",
                                 "queueImport: 点击选择 ", "timeStop:"}));
  auto strip = all(p.body)[0];
  ASSERT_EQ(strip->choices.size(), 2u);
  EXPECT_EQ(strip->choices[1].label, "盘 2");
  EXPECT_EQ(strip->choices[1].value, "/t2");
  EXPECT_EQ(ofKind(p.body, "queueImport")[0]->form, p.forms[0].get());
  EXPECT_TRUE(p.forms[0]->fields.empty()) << "the import marker swallows its field";
  EXPECT_EQ(ofKind(p.body, "timeStop")[0]->name, "S_1");
}

// What the shell does around a control comes from the page's attributes, not from action names or labels.
TEST(walk, theShellsAttributesReachTheirControls) {
  auto p = build(
      "<p class=\"title\">打印工作台</p>"
      "<a href=\"https://example.test/\" target=\"_blank\">网页版</a><a href=\"/?page=x\">站内</a>"
      "<a href=\"/download?id=1\" data-save-as=\"1.gcode.3mf\">另存</a>"
      "<form method=\"post\" action=\"/a\">"
      "<input type=\"file\" name=\"photo\" accept=\".png,.jpg\" data-files=\"图片 (*.png)\">"
      "<button class=\"minor\" data-close>退出</button>"
      "<button data-confirm=\"确认？&#10;{deviceName}\">暂停</button>"
      "<button data-offer=\"打开吗？\" data-save-as=\"p.swapforge\">打开</button>"
      "<span data-opener=\"Slicer.exe\"></span></form>");
  auto c = all(p.body);
  // In markup order: the title, three links, the file field, three buttons, then the opener's two
  // controls at 8 and 9.
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0]->style, "title");
  EXPECT_TRUE(c[1]->external);
  EXPECT_FALSE(c[2]->external);
  EXPECT_EQ(c[3]->saveAs, "1.gcode.3mf");
  EXPECT_EQ(c[4]->accept, ".png,.jpg");
  EXPECT_EQ(c[4]->files, "图片 (*.png)");
  EXPECT_TRUE(c[5]->closes);
  EXPECT_EQ(c[5]->style, "minor");
  EXPECT_FALSE(c[6]->closes);
  EXPECT_EQ(c[6]->confirm, "确认？\n{deviceName}") << "a character reference in the attribute is decoded";
  EXPECT_EQ(c[7]->offer, "打开吗？");
  EXPECT_EQ(c[7]->saveAs, "p.swapforge");
  ASSERT_TRUE(c[8]->is(controlKind::chooseApp));
  EXPECT_EQ(c[8]->value, "Slicer.exe") << "the program chosen now";
  EXPECT_EQ(c[8]->form, p.forms[0].get());
  EXPECT_EQ(c[9]->form, p.forms[0].get()) << "resetting posts the same form";
  // A bare attribute otherwise reads as its own name, as hidden does in the first test, so here
  // the marker's name must not end up as the chosen program.
  EXPECT_TRUE(ofKind(build("<div data-opener></div>").body, "chooseApp")[0]->value.empty()) << "a bare marker";
}

// A printer's filaments read at a glance: each swatch on the line of its label, three to a line.
TEST(walk, filamentsAreSwatchedLabelsThreeToALine) {
  // An i colours the span after it and makes no control of its own. The third span has none before
  // it, so the second's colour must not carry over.
  auto p = build(
      "<p class=\"filaments\"><i style=\"background-color:#F2F2F2\"></i><span>1 PLA</span>\n"
      "<i style=\"background-color:#C8553D\"></i><span>2 PETG</span><span>3 PLA</span>"
      "<i style=\"background-color:#1A1A1A\"></i><span>4 TPU</span></p>");
  EXPECT_EQ(show(p.body), (lines{"span:1 PLA | span:2 PETG | span:3 PLA", "span:4 TPU"}));
  auto spans = ofKind(p.body, "span");
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0]->color, "F2F2F2");
  EXPECT_EQ(spans[1]->color, "C8553D");
  EXPECT_EQ(spans[2]->color, "") << "a slot without a colour";
  EXPECT_EQ(spans[3]->color, "1A1A1A");
}

TEST(walk, paletteEntriesGoThreeToALine) {
  // Counts below, at and just past a multiple of three: 10 gives lines of 3, 3, 3 and 1, and 9
  // leaves no empty line at the end.
  for (int n : {2, 3, 9, 10}) {
    std::string entries;
    for (int i = 0; i < n; ++i) entries += "<span>色" + std::to_string(i) + "</span>";
    auto p = build("<div class=\"palette\">" + entries + "</div>");
    std::vector<std::size_t> sizes;
    for (auto& l : p.body) sizes.push_back(l.size());
    std::vector<std::size_t> want(n / 3, 3);
    if (n % 3) want.push_back(n % 3);
    EXPECT_EQ(sizes, want) << n;
  }
  // Entries of several controls run into one line until it holds 3 or more.
  auto p = build("<div class=\"palette\"><p data-opener></p><p data-opener></p><span>x</span></div>");
  // Each opener brings two controls: the line holds 2 after the first and stays open, 4 after the
  // second and closes. Its length is looked at between entries, so an entry is not split.
  EXPECT_EQ(
      show(p.body),
      (lines{"chooseApp:选择应用… | resetApp:恢复系统默认 | chooseApp:选择应用… | resetApp:恢复系统默认", "span:x"}));
}

// The attributes go straight behind the tag name, so they must begin with a space.
std::string rowsTable(int rows, const std::string& attrs = "") {
  std::string t = "<table" + attrs + "><thead><tr><th>名称</th><th></th></tr></thead><tbody>";
  for (int i = 1; i <= rows; ++i) t += "<tr><td>行" + std::to_string(i) + "</td><td></td></tr>";
  return t + "</tbody></table>";
}

// The header does not count towards the twelve, and exactly twelve rows need no pager. Pages count
// from 0 in the map and from 1 in the text: page 1 of 30 rows shows 13 to 24 as 第 2 / 3 页. A link
// back or forward appears only where such a page exists.
TEST(tables, pagingByTwelveRows) {
  struct row {
    int rows;
    int shown;
    std::string first, last;  // first and last data row shown
    std::string pager;        // the pager line, empty when none
  };
  const row cases[] = {
      {12, 0, "行1", "行12", ""},
      {13, 0, "行1", "行12", "text:第 1 / 2 页 | pager:下一页"},
      {13, 1, "行13", "行13", "text:第 2 / 2 页 | pager:上一页"},
      {30, 1, "行13", "行24", "text:第 2 / 3 页 | pager:上一页 | pager:下一页"},
  };
  for (const auto& c : cases) {
    auto p = build(rowsTable(c.rows), {{1, c.shown}});
    auto shown = show(p.body);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "th:名称 | text:") << "the header is always shown; an empty cell keeps its column";
    EXPECT_EQ(shown[1], "td:" + c.first + " | text:");
    bool paged = !c.pager.empty();
    // The bool counts as 0 or 1, so the index steps over the pager line when there is one and
    // lands on the last data row.
    EXPECT_EQ(shown[shown.size() - 1 - paged], "td:" + c.last + " | text:") << c.rows;
    if (paged) {
      EXPECT_EQ(shown.back(), c.pager);
    }
  }
  auto p = build(rowsTable(30), {{1, 1}});
  auto pagers = ofKind(p.body, "pager");
  ASSERT_EQ(pagers.size(), 2u);
  // A pager's name is its table's number and its value the page it leads to, counted from 0: from
  // page 1 they lead to 0 and 2.
  EXPECT_EQ(pagers[0]->name, "1");
  EXPECT_EQ(pagers[0]->value, "0");
  EXPECT_EQ(pagers[1]->value, "2");
  EXPECT_EQ(p.pages, (std::map<int, int>{{1, 1}})) << "the paging state is kept as given";
}

// The side's table is 1 and the main column's are 2 and 3, so the map moves just the last to its
// second page. The markup is put together here because build's frame has no table in its side.
TEST(tables, numberedInOrderSideFirstAndPagedSeparately) {
  auto markup =
      "<div class=\"side\">" + rowsTable(13) + "</div><div class=\"main\">" + rowsTable(13) + rowsTable(13) + "</div>";
  auto p = buildDesktopPage(markup, {{3, 1}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->table, 3);
  EXPECT_EQ(show(p->left).back(), "text:第 1 / 2 页 | pager:下一页");
  EXPECT_EQ(show(p->body).back(), "text:第 2 / 2 页 | pager:上一页");
  EXPECT_EQ(ofKind(p->body, "pager").back()->name, "3");
}

TEST(tables, queueTablesNeverPageAndRowsGetHandles) {
  auto p = build(rowsTable(50, " data-queue"));
  EXPECT_EQ(p.body.size(), 51u) << "a queue table shows every row and no pager";
  EXPECT_TRUE(ofKind(p.body, "pager").empty());

  // In a queue table the first control of a row with data-time-stop becomes the handle and takes
  // the attribute as its value. A timeStop line follows each such row, also in the plain table,
  // where the cell stays a td.
  auto q = build(
      "<table data-queue><tr><th>切片</th><th>操作</th></tr>"
      "<tr data-time-stop=\"0\"><td>a.3mf · 盘 1</td><td><form "
      "action=\"/action?key=K\"><button>移除</button></form></td></tr>"
      "<tr data-time-stop=\"1\"><td><form action=\"/f2\"><input name=\"copies\"></form></td><td>b</td></tr>"
      "</table>"
      "<table><tr data-time-stop=\"S_2\"><td>不是队列</td></tr></table>");
  EXPECT_EQ(show(q.body), (lines{"th:切片 | th:操作", "queueHandle:a.3mf · 盘 1 | button:移除",
                                 "timeStop:", "queueHandle:打印次数 | td:b", "timeStop:", "td:不是队列", "timeStop:"}));
  auto handles = ofKind(q.body, "queueHandle");
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0]->value, "0");
  EXPECT_EQ(handles[0]->form, q.forms[0].get()) << "the handle posts with the row's first form";
  EXPECT_EQ(handles[1]->value, "1");
  EXPECT_EQ(handles[1]->name, "copies") << "a field that becomes the handle keeps its name";
  auto stops = ofKind(q.body, "timeStop");
  EXPECT_EQ(stops[0]->name, "0");
  EXPECT_EQ(stops[2]->name, "S_2");
}

TEST(formValues, fieldsInOrderThenTheActivatedControl) {
  auto p = build(
      "<form action=\"/a\"><input type=\"hidden\" name=\"act\" value=\"row\">"
      "<input name=\"copies\" value=\"2\"><input type=\"checkbox\" name=\"final\" value=\"yes\">"
      "<input type=\"checkbox\" name=\"on\" checked>"
      "<select name=\"profile\"><option value=\"e\">电动</option><option value=\"m\" selected>机械</option></select>"
      "<select name=\"none\" multiple><option>x</option></select>"
      "<input type=\"file\" name=\"file\"><button name=\"act\" value=\"up\">上移</button></form>");
  const auto& f = *p.forms[0];
  auto button = ofKind(p.body, "button")[0];

  // One name collects its values in order, so the hidden act and the pressed button give row, then
  // up. With no reader the markup decides: the checked box without a value attribute sends on, and
  // the select sends m.
  auto initial = formValues(f, button, nullptr);
  EXPECT_EQ(initial, (http::values{{"act", {"row", "up"}}, {"copies", {"2"}}, {"on", {"on"}}, {"profile", {"m"}}}))
      << "an unchecked box, an empty multiple select and the file field add nothing";

  // The reader's answer replaces the markup's: two values go out under none, and the empty answer
  // drops profile although m is selected there.
  auto fromScreen = formValues(f, nullptr, [](const control& c) -> std::vector<std::string> {
    if (c.name == "copies") return {"7"};
    if (c.name == "none") return {"a", "b"};
    return {};
  });
  EXPECT_EQ(fromScreen, (http::values{{"act", {"row"}}, {"copies", {"7"}}, {"none", {"a", "b"}}}))
      << "the reader decides every shown field; hidden values come from the markup";
}

// Fields of one name where some always send a value and some only when chosen (markup run together can give
// one form all of them): a box or list leaves the values later fields of its name always send, and a password
// field keeps its own, so the refilled form posts what was posted.
TEST(refill, optionalFieldsLeaveTheValuesOfLaterFieldsOfTheirName) {
  const std::string head = "<form method=\"post\" action=\"/action\"><input type=\"hidden\" name=\"act\" value=\"x\">";
  const std::string list =
      "<select name=\"color\" multiple><option value=\"black\">黑</option><option value=\"white\">白</option>"
      "</select><input name=\"color\" value=\"black\"></form>";
  const std::string box =
      "<input type=\"checkbox\" name=\"color\" value=\"khaki\"><input name=\"color\" value=\"khaki\"></form>";
  const std::string password = "<input type=\"password\" name=\"color\"><input name=\"color\" value=\"red\"></form>";
  // In the first case one value meets two fields. If the list took it, the text field would still
  // send a value of its own and the form would post two. With black, white and x, the list takes
  // two and leaves x. The password case starts with an empty value that must keep its place before
  // blue.
  struct {
    const std::string& fields;
    std::vector<std::string> colors;
  } cases[] = {{list, {"black"}}, {list, {"black", "black"}}, {list, {"white", "red"}}, {list, {"black", "white", "x"}},
               {box, {"khaki"}},  {box, {"khaki", "khaki"}},  {password, {"", "blue"}}};
  for (const auto& c : cases) {
    auto p = build(head + c.fields);
    ASSERT_EQ(p.forms.size(), 1u);
    http::values posted{{"act", {"x"}}, {"color", c.colors}};
    ASSERT_TRUE(refill(p, posted));
    // Reading through initialValues makes the refilled model itself supply the values. The order
    // within a name counts in the comparison, so swapped fields would show.
    EXPECT_EQ(formValues(*p.forms[0], nullptr, initialValues), posted) << c.fields << " " << c.colors.size();
  }
}

}  // namespace
}  // namespace sf::page
