/*
 * Renders the real pages through a desk and searches the HTML for the headings, forms and fields a
 * user needs. Most tests follow one path: sign in, fill the documents, save them, then get a page,
 * since a page is made from what was stored. Signed out, the page asked for matters only for the
 * recovery page. The remaining tests cover escaping, how long notices last, and the 500 answers
 * when documents or templates cannot be used.
 */
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/handlers.h"
#include "app/helpers.h"
#include "app/router.h"
#include "app/screens.h"
#include "app/session.h"
#include "desk.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/temp.h"
#include "xml/tokenizer.h"

namespace sf::app {
namespace {

using json = nlohmann::json;

bool contains(const std::string& page, std::string_view text) {
  return page.find(text) != std::string::npos;
}

// The shell reads pages with the lenient HTML tokenizer; every page must go through it to the end.
::testing::AssertionResult readsAsHtml(const std::string& page) {
  xml::tokenizer t(page, xml::mode::lenient);
  // The bound keeps a tokenizer that never reaches its end from hanging the run. Using it up
  // counts as a failure, as does an error from any token.
  for (int i = 0; i < 1'000'000; ++i) {
    auto tok = t.next();
    if (!tok) return ::testing::AssertionFailure() << tok.error().message;
    if (tok->kind == xml::tokenKind::end) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no end";
}

TEST(pages, signedOutEveryPageIsTheSignInPage) {
  desk b(pages::real);
  // The list mixes the empty name, real pages and an unknown one. Apart from recover, they must
  // all give the sign-in form and not hint at what lies behind it.
  for (std::string page : {"", "monitor", "queue", "data", "nonsense", "recover"}) {
    auto w = b.get("/?page=" + page);
    ASSERT_EQ(w.code(), 200) << page;
    EXPECT_EQ(w.sentHeader().get("Content-Type"), "text/html; charset=utf-8");
    auto& html = w.body();
    EXPECT_TRUE(contains(html, "<title>栎舟 · 换盘工作台</title>"));
    EXPECT_TRUE(contains(html, "class=\"brand\"") && contains(html, "class=\"sheet\"")) << page;
    // The main area belongs to the signed-in frame, so finding it here would mean that workspace
    // content was rendered without a user.
    EXPECT_FALSE(contains(html, "class=\"main\"")) << page;
    EXPECT_TRUE(contains(html, "<a href=\"/?page=recover\">找回账号</a>")) << page;
    // The sign-in action shows once: the form's button on the sign-in page, the link back on the recovery page.
    EXPECT_EQ(contains(html, "<a href=\"/\">登录</a>"), page == "recover") << page;
    EXPECT_TRUE(contains(html, "value='quit'") && contains(html, "退出客户端"));
    EXPECT_FALSE(contains(html, "http-equiv=\"refresh\"")) << "no reload while signed out";
    EXPECT_TRUE(readsAsHtml(html)) << page;
    if (page == "recover") {
      EXPECT_TRUE(contains(html, "恢复账号") && contains(html, "name=\"extra\"") && contains(html, "重设密码"));
      EXPECT_TRUE(contains(html, "value='recover'"));
    } else {
      EXPECT_TRUE(contains(html, "登录工作台") && contains(html, "value='login'") &&
                  contains(html, "name=\"password\""));
    }
  }
}

TEST(pages, formHeadIsExactAndEscaped) {
  // The whole string is compared, so even the order of the fields is fixed. The token appears
  // twice on purpose: as the key in the address, which can be checked before the body is read, and
  // as the csrf field inside the form.
  EXPECT_EQ(formHead("T", "queue", "row", ""),
            "<form method='post' action='/action?key=T'><input type='hidden' name='csrf' value='T'><input "
            "type='hidden' name='act' value='row'><input type='hidden' name='page' value='queue'><input "
            "type='hidden' name='id' value=''>");
  // The import form carries a file, which a browser sends only as multipart/form-data. The value
  // stands in single quotes, so the apostrophe has to be escaped along with the double quote, the
  // angle brackets and the ampersand.
  EXPECT_EQ(formHead("T", "library", "import", "<\"&'>"),
            "<form method='post' action='/action?key=T' enctype='multipart/form-data'><input type='hidden' "
            "name='csrf' value='T'><input type='hidden' name='act' value='import'><input type='hidden' name='page' "
            "value='library'><input type='hidden' name='id' value='&lt;&#34;&amp;&#39;&gt;'>");
}

// Sample documents: two categories, three entries (one pinned), a queue, a product, a plan, a batch and
// a history entry.
struct sample {
  // Ids are drawn once for each sample, so a test can put them into addresses after fill has
  // written the same ids into the documents.
  std::string cat = platform::uid(), entry = platform::uid(), pinned = platform::uid(), evil = platform::uid();
  std::string product = platform::uid(), plan = platform::uid(), batch = platform::uid();

  // Changes only the state passed in; the caller must save it before a page can show it. The queue
  // has to be filled before the batch, which copies its rows.
  void fill(store::state& s) {
    s.Catalog["categories"] = json::array({{{"id", cat}, {"name", "支架"}}});
    s.Catalog["entries"] = json::array({
        {{"id", entry},
         {"filename", "a.3mf"},
         {"plateCount", 2},
         {"material", "PLA"},
         {"grams", 12.5},
         {"categoryID", cat}},
        {{"id", pinned}, {"filename", "b.3mf"}, {"pinned", true}, {"plateCount", 1}},
        {{"id", evil}, {"filename", "c.3mf"}, {"customName", "<b>\"x\"&'y'</b>"}},
    });
    // The second row uses the entry whose custom name is markup, which brings that name onto the
    // queue page for the escaping test.
    s.Queue["rows"] =
        json::array({{{"slice", entry}, {"plate", 1}, {"copies", 3}}, {{"slice", evil}, {"plate", 2}, {"copies", 1}}});
    s.Queue["options"]["waitSeconds"] = 30;
    s.Book["products"] = json::array(
        {{{"id", product}, {"name", "灯罩"}, {"assembly", json::array({{{"code", "A"}, {"quantity", 1}}})}}});
    s.Book["plans"] = json::array(
        {{{"id", plan}, {"product", product}, {"target", 10}, {"date", 0}, {"machine", {{"capacity", 8}}}}});
    // The name says 4 because the copied rows hold 3 + 1 copies. The two rows are also why the
    // batch page is expected to have accepted_0 and accepted_1.
    s.Book["batches"] = json::array({{{"id", batch},
                                      {"name", batch.substr(0, 8) + "-4盘.gcode.3mf"},
                                      {"state", "已导出"},
                                      {"archived", true},
                                      {"rows", s.Queue["rows"]},
                                      {"created", 100}}});
    // The page lists outputs opened in the last three days, so openedAt is the current time; a
    // fixed time would drop the entry from the page once it grew too old.
    s.History = json::array({{{"id", batch},
                              {"openedAt", platform::appleNow()},
                              {"generatedAt", 100},
                              {"swaps", 3},
                              {"items", json::array({{{"id", 1}, {"name", "a.3mf"}, {"plate", 1}, {"count", 3}}})}}});
  }
};

TEST(pages, everyPageRendersItsHeadingsFormsAndFields) {
  desk b(pages::real);
  // Without a name the desk signs in as alice, the user the frame is checked for below.
  b.signIn();
  sample x;
  auto s = b.docs();
  x.fill(s);
  b.save(s);

  struct row {
    std::string target;
    std::vector<std::string> texts;  // headings, labels, buttons, links
    std::vector<std::string> acts;   // form actions present
    std::vector<std::string> fields;
  };
  // Each row lists what must be present, not all that is: extra forms or fields do not fail the
  // test. A product id that matches nothing has to give the form for a new product, not an error.
  const row rows[] = {
      {"/",
       {"打印机监控", "打开网页版", "立即刷新", "绑定拓竹账号", "暂无打印机，可先绑定拓竹账号。"},
       {"refresh"},
       {}},
      {"/?page=binding",
       {"拓竹账号绑定", "获取验证码", "确认绑定", "确认解绑"},
       {"send", "bind", "unbind"},
       {"phone", "code", "confirm"}},
      {"/?page=data", {"资料迁移", "导出迁移包", "生成新恢复码"}, {"backup", "restore", "rotate"}, {"file", "confirm"}},
      {"/?page=library",
       {"切片管理", "编辑分类", "查看队列（2）", "复制到切片库", "筛选", "加入队列", "上移", "下移", "★ "},
       {"import", "addqueue", "up", "down"},
       {"file", "category", "newcategory", "cat", "q"}},
      {"/?page=slice&id=" + x.entry,
       {"a.3mf", "保存", "置顶切片", "打印盘编号（0 为全部）"},
       {"slice", "pin", "addqueue"},
       {"name", "category", "plate"}},
      {"/?page=categories",
       {"切片分类", "新增分类", "保存名称", "确认移至未分类", "移除分类"},
       {"category", "dropcategory"},
       {"name", "confirm"}},
      {"/?page=queue",
       {"打印队列", "点击选择或拖入 3MF 文件", "拖动排序 / 切片", "重复次数与排序", "复制此盘", "移除",
        "导出后打开程序", "换盘设置", "TK450 电动", "TK450 机械", "生成 .gcode.3mf", "保存换盘设置"},
       {"import", "row", "export"},
       {"destination", "index", "copies", "profile", "wait", "bed", "skipHeadDetection", "final"}},
      {"/?page=result&id=" + x.batch,
       {"换盘成品已生成", "现在打开文件吗？", "用本机程序打开", "另存成品", "暂时关闭"},
       {"open"},
       {}},
      {"/?page=history",
       {"切片日志", "最近三天打开的成品", "换盘 3 次", "标记已打印", "成品归档", "另存", "a.3mf · 源盘 1 × 3"},
       {"printed"},
       {}},
      {"/?page=products", {"产品名录", "＋ 新建产品", "灯罩", "创建计划"}, {}, {"q"}},
      {"/?page=product&id=" + x.product,
       {"灯罩", "保存产品", "黑色"},
       {"product", "component", "associate", "unlink", "delcomponent", "deleteproduct"},
       {"name", "details", "photo", "material", "rate", "notes", "color", "code", "qty", "partname", "source", "sku",
        "slice", "yields", "confirm"}},
      {"/?page=product&id=nothing", {"新建产品", "保存产品"}, {"product"}, {"name"}},
      {"/?page=colors", {"耗材颜色", "新增色块", "色系", "柠檬黄"}, {"color"}, {"name", "hex"}},
      {"/?page=plans", {"排产规划", "灯罩"}, {}, {"id"}},
      {"/?page=planner&id=" + x.plan,
       {"编辑生产计划"},
       {"plan"},
       {"target", "date", "printer", "profile", "capacity", "change", "wait", "final", "useStock", "mode"}},
      {"/?page=plan&id=" + x.plan,
       {"灯罩 · 生产计划"},
       {"reserve", "finish", "removeplan"},
       {"units", "cost", "confirm"}},
      {"/?page=batch&id=" + x.batch,
       {"批次验收", "已导出", "另存成品"},
       {"open", "accept"},
       {"accepted_0", "accepted_1"}},
      {"/?page=stock", {"库存与成本"}, {"stock", "price"}, {"sku", "quantity", "unitprice"}},
  };
  for (auto& r : rows) {
    auto w = b.get(r.target);
    // Stops at the first page that is not answered with 200 and prints its body, since later
    // searches in an error page would only add noise.
    ASSERT_EQ(w.code(), 200) << r.target << "\n" << w.body();
    auto& html = w.body();
    EXPECT_TRUE(contains(html, "class=\"side\"") && contains(html, "class=\"main\"")) << r.target;
    EXPECT_TRUE(contains(html, "退出账号") && contains(html, "alice")) << r.target;
    for (auto& t : r.texts) EXPECT_TRUE(contains(html, t)) << r.target << " lacks " << t;
    // Form actions are searched in single quotes because formHead writes them so, while the fields
    // checked next come with double quotes.
    for (auto& act : r.acts)
      EXPECT_TRUE(contains(html, "name='act' value='" + act + "'")) << r.target << " lacks form " << act;
    for (auto& f : r.fields) EXPECT_TRUE(contains(html, "name=\"" + f + "\"")) << r.target << " lacks field " << f;
    // Only the monitor reloads itself. A reload on the other pages would throw away what the user
    // has typed into a form.
    EXPECT_EQ(contains(html, "http-equiv=\"refresh\""), r.target == "/") << r.target;
    EXPECT_TRUE(readsAsHtml(html)) << r.target;
  }
}

TEST(pages, queueOffersExportOnlyWithRowsAndUnknownPagesOnlyTheFrame) {
  desk b(pages::real);
  b.signIn();
  // Nothing was saved to the queue, so there is nothing to export, yet the settings can still be
  // stored for later.
  auto empty = b.get("/?page=queue").body();
  EXPECT_TRUE(contains(empty, "队列暂无切片。") && contains(empty, "前往切片管理"));
  EXPECT_FALSE(contains(empty, "生成 .gcode.3mf"));
  EXPECT_TRUE(contains(empty, "保存换盘设置"));
  EXPECT_TRUE(contains(empty, "value=\"yes\" checked>不进行裹头检测")) << "skip-head-detection is on by default";

  // An unknown page keeps the frame and a way back but has no heading of its own, and it is no
  // error.
  auto unknown = b.get("/?page=nonsense").body();
  EXPECT_TRUE(contains(unknown, "<a href=\"/\">返回工作台</a>"));
  EXPECT_FALSE(contains(unknown, "<h1>"));
}

TEST(pages, userTextIsEscapedEverywhere) {
  desk b(pages::real);
  b.signIn();
  sample x;
  auto s = b.docs();
  x.fill(s);
  b.save(s);
  // These three pages print the custom name that holds markup. The plain literals are wrapped in
  // std::string because the elements of the list must share one type.
  for (std::string target : {std::string("/?page=library"), "/?page=slice&id=" + x.evil, std::string("/?page=queue")}) {
    auto html = b.get(target).body();
    // Both checks are needed: the first alone would also pass on a page that left the name out
    // altogether.
    EXPECT_FALSE(contains(html, "<b>\"x\"")) << target;
    EXPECT_TRUE(contains(html, "&lt;b&gt;&#34;x&#34;&amp;&#39;y&#39;&lt;/b&gt;")) << target;
  }
}

TEST(pages, noticesShowOnceAndTheRecoveryCodeUntilAcknowledged) {
  desk b(pages::real);
  b.signIn();
  // The two messages live differently: rendering a page uses up the notice, while the recovery
  // code stays until the ack action clears it.
  b.a.notice = "操作未完成：未知操作";
  b.a.secretNote = "ABCD-EFGH";
  auto first = b.get("/?page=library").body();
  EXPECT_TRUE(contains(first, "<p class=\"note\">操作未完成：未知操作</p>"));
  EXPECT_TRUE(contains(first, "请保存此私密凭证") && contains(first, "ABCD-EFGH") && contains(first, "我已保存"));
  auto again = b.get("/?page=library").body();
  EXPECT_FALSE(contains(again, "class=\"note\"")) << "a notice is shown by exactly one page";
  // The second page has lost the notice but must repeat the code, since a user who loses it before
  // saving it has no other page to read it from.
  EXPECT_TRUE(contains(again, "ABCD-EFGH"));

  auto acked = b.post("act=ack&page=library&id=");
  EXPECT_EQ(acked.code(), 303);
  EXPECT_FALSE(contains(b.get("/?page=library").body(), "ABCD-EFGH"));
}

TEST(pages, documentsThatCannotBeLoadedAnswer500) {
  desk b(pages::real);
  b.signIn();
  // The file is damaged only after the sign-in, so it is the page that meets the broken text and
  // not the opening of the workspace.
  test::writeAll(b.a.work->dir / "state.json", "{broken");
  auto w = b.get("/?page=library");
  EXPECT_EQ(w.code(), 500);
  EXPECT_FALSE(w.body().empty());
}

// A page whose templates cannot be executed answers 500 with "页面读取失败：" and the reason (through the
// tests' seam that forgets the compiled templates; the embedded ones always compile).
TEST(pages, aPageTheTemplatesCannotMakeAnswers500) {
  desk b(pages::real);
  b.signIn();
  // The templates are shared by the whole process, not held by the desk. They are loaded again
  // straight after the request and before its answer is checked, so the tests that follow find
  // them in place.
  unloadScreens();
  auto w = b.get("/?page=library");
  ASSERT_TRUE(loadScreens());
  EXPECT_EQ(w.code(), 500);
  // The reason names the template of the page asked for, so a maintainer can tell which one could
  // not be executed.
  EXPECT_TRUE(contains(w.body(), "页面读取失败：模板 library 不存在")) << w.body();
  EXPECT_EQ(b.get("/?page=library").code(), 200) << "loaded again";
}

}  // namespace
}  // namespace sf::app
