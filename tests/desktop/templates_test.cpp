/*
 * Renders pages through an app desk, builds each page's markup into a desktopPage and checks the
 * controls, side navigation and forms that result. Signed-in tests start from a workbench, which
 * signs in and saves a small set of linked records; the sign-in checks use a bare desk instead.
 * Forms are checked by computing the values they would submit, so a template with a wrong action,
 * token or route fails here without anything being posted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "account/client.h"
#include "app/actions.h"
#include "app/desk.h"
#include "desktop/model.h"
#include "page/model.h"

namespace sf::desktop {
namespace {

namespace model = sf::page::test;

using json = nlohmann::json;

// Ids are generated once per sample and kept as members, so the records written by fill refer to
// each other and a test can build routes such as "/?page=plan&id=" from the same values.
struct sample {
  std::string cat = platform::uid(), entry = platform::uid(), other = platform::uid();
  std::string product = platform::uid(), plan = platform::uid(), batch = platform::uid();

  void fill(store::state& s) {
    s.Catalog["categories"] = json::array({{{"id", cat}, {"name", "支架"}}});
    // The second entry has no material, grams or category, so pages listing both must also build
    // for an entry that lacks them.
    s.Catalog["entries"] = json::array({
        {{"id", entry},
         {"filename", "a.3mf"},
         {"plateCount", 2},
         {"material", "PLA"},
         {"grams", 12.5},
         {"categoryID", cat}},
        {{"id", other}, {"filename", "b.3mf"}, {"pinned", true}, {"plateCount", 1}},
    });
    // Row order matters: queuePage expects handles "0" and "1" in this order, the first ending in
    // a.3mf.
    s.Queue["rows"] =
        json::array({{{"slice", entry}, {"plate", 1}, {"copies", 3}}, {{"slice", other}, {"plate", 1}, {"copies", 1}}});
    s.Book["products"] = json::array(
        {{{"id", product}, {"name", "灯罩"}, {"assembly", json::array({{{"code", "A"}, {"quantity", 1}}})}}});
    s.Book["plans"] = json::array(
        {{{"id", plan}, {"product", product}, {"target", 10}, {"date", 0}, {"machine", {{"capacity", 8}}}}});
    // The batch copies the queue's rows, so the queue has to be filled first; otherwise it would
    // take whatever rows the state held before.
    s.Book["batches"] = json::array({{{"id", batch},
                                      {"name", "b-4盘.gcode.3mf"},
                                      {"state", "已导出"},
                                      {"rows", s.Queue["rows"]},
                                      {"created", 100}}});
  }
};

struct workbench {
  app::desk b{app::pages::real};
  sample x;

  // Signing in comes before reading the documents, and the filled state is a local value, so the
  // pages see the sample only once save has run.
  workbench() {
    b.signIn();
    auto s = b.docs();
    x.fill(s);
    b.save(s);
  }

  // A failed build is reported and yields an empty page, because ASSERT macros cannot be used in a
  // function that returns a value. Callers therefore still check that a list is not empty before
  // indexing it. The error text is read only when the expectation fails, since gtest evaluates the
  // streamed message only then.
  desktopPage page(const std::string& target, std::map<int, int> pages = {}) {
    auto w = b.get(target);
    EXPECT_EQ(w.code(), 200) << target;
    auto p = buildDesktopPage(w.body(), std::move(pages));
    EXPECT_TRUE(p) << target << ": " << p.error().message;
    return p ? std::move(*p) : desktopPage{};
  }
};

TEST(templates, signInPage) {
  app::desk b(app::pages::real);
  // Without a session all three routes give the login page; what differs is the hidden act,
  // "recover" for the recover route and "login" for the other two.
  for (std::string target : {"/", "/?page=queue", "/?page=recover"}) {
    auto p = buildDesktopPage(b.get(target).body());
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_TRUE(p->login) << target;
    EXPECT_FALSE(p->left.empty()) << "the brand panel";
    auto user = std::find_if(p->controls.begin(), p->controls.end(), [](auto& c) { return c->name == "user"; });
    ASSERT_NE(user, p->controls.end()) << target;
    EXPECT_EQ((*user)->kind, "edit");
    const desktopForm& f = *(*user)->form;
    EXPECT_TRUE(f.post);
    EXPECT_EQ(f.path, "/action?key=" + b.a.csrf);
    // With no pressed button and no reader, the result holds the values the form itself carries.
    auto values = formValues(f, nullptr, nullptr);
    EXPECT_EQ(http::firstValue(values, "csrf"), b.a.csrf) << "the form token travels as a hidden field";
    EXPECT_EQ(http::firstValue(values, "act"), target == "/?page=recover" ? "recover" : "login");
    EXPECT_TRUE(values.contains("password"));
  }
}

TEST(templates, everySignedInPageBuildsWithItsSideAndWiredForms) {
  workbench w;
  const std::vector<std::string> nav = {"link:打印机监控", "link:切片管理", "link:打印队列",
                                        "link:产品名录",   "link:排产规划", "link:库存与成本",
                                        "link:耗材颜色",   "link:切片日志", "link:资料迁移"};
  // The unknown page name at the end must still give a signed-in page with the full side, not an
  // error or the login page.
  for (const std::string& target : std::vector<std::string>{
           "/", "/?page=binding", "/?page=data", "/?page=library", "/?page=slice&id=" + w.x.entry, "/?page=categories",
           "/?page=queue", "/?page=result&id=" + w.x.batch, "/?page=history", "/?page=products",
           "/?page=product&id=" + w.x.product, "/?page=colors", "/?page=plans", "/?page=planner&id=" + w.x.plan,
           "/?page=plan&id=" + w.x.plan, "/?page=batch&id=" + w.x.batch, "/?page=stock", "/?page=nonsense"}) {
    auto p = w.page(target);
    EXPECT_FALSE(p.login) << target;
    auto side = model::show(p.left);
    for (auto& link : nav)
      EXPECT_NE(std::find(side.begin(), side.end(), link), side.end()) << target << " lacks " << link;
    EXPECT_NE(std::find(side.begin(), side.end(), "button:退出账号"), side.end()) << target;
    for (const auto* c : model::ofKind(p.left, "link"))
      EXPECT_TRUE(c->route.starts_with("/")) << target << " " << c->label;
    for (const auto* c : model::all(p.body)) {
      if (c->kind == "button") {
        ASSERT_NE(c->form, nullptr) << target << " " << c->label;
        // The button is passed as the pressed control, so a name and value of its own can count
        // towards the submitted action.
        auto v = formValues(*c->form, c, nullptr);
        if (!c->form->post) {  // the filter forms: a page request
          EXPECT_EQ(c->form->path, "/") << target << " " << c->label;
          EXPECT_FALSE(http::firstValue(v, "page").empty()) << target << " " << c->label;
          continue;
        }
        EXPECT_EQ(c->form->path, "/action?key=" + w.b.a.csrf) << target << " " << c->label;
        EXPECT_EQ(http::firstValue(v, "csrf"), w.b.a.csrf) << target << " " << c->label;
        EXPECT_TRUE(app::isAction(http::actionOf(v))) << target << " " << c->label << " posts an unknown action";
      }
    }
  }
}

TEST(templates, queuePage) {
  workbench w;
  auto p = w.page("/?page=queue");
  auto lines = model::show(p.body);
  ASSERT_GE(lines.size(), 3u);
  // The three figures are empty because the markup only places their markers; this test never runs
  // the step that fills in the time.
  EXPECT_EQ(lines[0], "h1:打印队列 | plateCount: | timeTotal: | gramTotal:");
  EXPECT_EQ(lines[1], "queueImport:点击选择或拖入 3MF 文件");
  auto import = model::ofKind(p.body, "queueImport")[0];
  ASSERT_NE(import->form, nullptr);
  EXPECT_EQ(http::firstValue(formValues(*import->form, nullptr, nullptr), "act"), "import");

  auto handles = model::ofKind(p.body, "queueHandle");
  auto stops = model::ofKind(p.body, "timeStop");
  ASSERT_EQ(handles.size(), 2u);
  ASSERT_EQ(stops.size(), 2u);
  // A row's handle and its finish-time marker carry the same zero-based index, one as value and
  // the other as name, which is what ties them together.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(handles[i]->value, std::to_string(i));
    EXPECT_EQ(stops[i]->name, std::to_string(i));
    ASSERT_NE(handles[i]->form, nullptr);
    EXPECT_EQ(http::firstValue(formValues(*handles[i]->form, nullptr, nullptr), "act"), "row");
  }
  EXPECT_TRUE(handles[0]->label.ends_with("a.3mf"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "chooseApp:选择应用… | resetApp:恢复系统默认"), lines.end());
  auto copies = model::ofKind(p.body, "edit");
  ASSERT_FALSE(copies.empty());
  EXPECT_EQ(copies[0]->label, "打印次数") << "a field without label text falls back to its name's label";
}

TEST(templates, colourTablePagesAndProductPaletteGoesThreeToALine) {
  workbench w;
  auto first = model::show(w.page("/?page=colors").body);
  EXPECT_EQ(first.back(), "text:第 1 / 4 页 | pager:下一页");
  // The chosen page is zero-based: 3 shows the fourth of four pages, where the pager offers only
  // the way back.
  auto last = w.page("/?page=colors", {{1, 3}});
  EXPECT_EQ(model::show(last.body).back(), "text:第 4 / 4 页 | pager:上一页");
  auto swatches = model::ofKind(last.body, "swatch");
  ASSERT_FALSE(swatches.empty());
  for (auto* s : swatches) EXPECT_EQ(s->color.size(), 6u) << s->color;

  auto product = w.page("/?page=product&id=" + w.x.product);
  int paletteLines = 0;
  // Only full lines of three are counted, so a shorter last line is ignored; ten such lines mean
  // at least 30 colours.
  for (auto& l : product.body)
    if (l.size() == 3 && l[0]->kind == "checkbox" && l[0]->name == "color") {
      ++paletteLines;
      EXPECT_FALSE(l[0]->color.empty()) << "each colour choice carries its swatch";
    }
  EXPECT_GE(paletteLines, 10);
}

// The pages say what the shell does around their controls: which buttons close the window, ask first, save a
// file or offer to open the output, which link leaves for the browser, which heading is the wordmark.
TEST(templates, pagesCarryWhatTheShellDoesAroundTheirControls) {
  // Returns a copy, or a default control when nothing matches, so a missing control fails the
  // checks that follow instead of dereferencing null.
  auto one = [](const std::vector<line>& lines, const std::string& kind, const std::string& label) {
    const control* c = model::findControl(lines, kind, label);
    EXPECT_NE(c, nullptr) << kind << ":" << label;
    return c ? *c : control{};
  };
  {
    app::desk b(app::pages::real);
    auto p = buildDesktopPage(b.get("/").body());
    ASSERT_TRUE(p);
    EXPECT_EQ(one(p->left, "h1", "栎舟").style, "wordmark");
    EXPECT_TRUE(one(p->body, "button", "退出客户端").closes);
    EXPECT_FALSE(one(p->body, "button", "登录").closes);
  }
  workbench w;
  auto monitor = w.page("/");
  EXPECT_EQ(one(monitor.left, "h2", "打印工作台").style, "title");
  EXPECT_TRUE(one(monitor.left, "button", "退出客户端").closes);
  // Signing out keeps the window open, while the quit button beside it closes it.
  EXPECT_FALSE(one(monitor.left, "button", "退出账号").closes);
  auto web = one(monitor.body, "link", "打开网页版");
  EXPECT_TRUE(web.external);
  EXPECT_EQ(web.route, account::settings().base);
  EXPECT_FALSE(one(monitor.left, "link", "切片管理").external);

  auto data = w.page("/?page=data");
  auto backup = one(data.body, "button", "导出迁移包").saveAs;
  // The date in the name changes daily, so only its shape is checked: 10 characters, 8 digits'
  // room and 10 more make 28, with the prefix and suffix compared below.
  EXPECT_EQ(backup.size(), std::string("Swapforge-20260102.swapforge").size());
  EXPECT_TRUE(backup.starts_with("Swapforge-20") && backup.ends_with(".swapforge")) << backup;
  auto package = model::ofKind(data.body, "file");
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(package[0]->accept, ".swapforge");
  EXPECT_EQ(package[0]->files, "工作台迁移包 (*.swapforge)");

  auto binding = w.page("/?page=binding");
  EXPECT_EQ(one(binding.body, "button", "确认解绑").confirm,
            "确定解除当前拓竹账号的绑定吗？使用这个工作台账号的其他设备也会同时解绑。");

  auto result = w.page("/?page=result&id=" + w.x.batch);
  EXPECT_EQ(one(result.body, "button", "用本机程序打开").offer, "换盘成品已生成。现在使用「系统默认程序」打开文件吗？");
  // The suggested file name comes from the first eight characters of the batch id, not from the
  // batch's stored name.
  EXPECT_EQ(one(result.body, "link", "另存成品").saveAs, w.x.batch.substr(0, 8) + ".gcode.3mf");
  // An empty saveAs marks a link that does not save a file.
  EXPECT_EQ(one(result.body, "link", "暂时关闭").saveAs, "");
  auto history = w.page("/?page=history");
  EXPECT_EQ(one(history.body, "link", "另存").saveAs, w.x.batch.substr(0, 8) + ".gcode.3mf");
}

}  // namespace
}  // namespace sf::desktop
