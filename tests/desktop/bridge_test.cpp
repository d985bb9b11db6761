/*
 * Drives the workbench's router in-process, as the desktop window does, with no socket between
 * them. A request made by localRequest is answered into a localResponse; navigate follows
 * redirects until it has a page, desktopSave puts a download on disk, and perform wraps both into
 * one outcome for the window. Most tests swap the desk's render or action callback for a stub so
 * that the answer is known exactly, while the later ones run the real pages and post their forms
 * back as a user would.
 */
#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "app/desk.h"
#include "library/opener.h"
#include "page/model.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::desktop {
namespace {

namespace model = sf::page::test;

void htmlPage(http::responseWriter& w, std::string_view body) {
  w.header().set("Content-Type", "text/html; charset=utf-8");
  (void)w.write(body);
}

// A router over stub pages: "/" answers a small workbench page naming its query.
struct bridgeDesk : app::desk {
  // The stub echoes the raw query into the page, so a test can read from the markup which address
  // reached the router. The two divs are the roots a workbench page needs; a later test leaves
  // them out and gets an error.
  bridgeDesk() {
    a.render = [](app::app&, http::responseWriter& w, http::request& r) {
      htmlPage(w, "<div class=\"side\"></div><div class=\"main\"><p>" + r.target.rawQuery + "</p></div>");
    };
  }
  // The same token goes into the address as key and into the form as csrf. Tests that want a post
  // accepted use both helpers; a wrong key alone is enough for a 403.
  std::string action() const { return "/action?key=" + a.csrf; }
  http::values form(http::values v) const {
    v["csrf"] = {a.csrf};
    return v;
  }
};

// Sorted, so the result doesn't depend on the order in which the system lists a folder. A listing
// that fails gives an empty vector, the same as an empty folder.
std::vector<std::string> folderNames(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  auto list = platform::listDir(dir);
  if (list)
    for (auto& e : *list) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(localResponse, firstStatusWinsAndOnlyADownloadGoesToTheDestination) {
  http::stringWriter file;
  localResponse page(&file);
  // Zero means that no status has been chosen yet; the first write or writeHeader settles it.
  EXPECT_EQ(page.code, 0);
  ASSERT_TRUE(page.write("<p>"));
  // The write above has already fixed the status at 200, so this later 500 must change nothing.
  page.writeHeader(500);
  EXPECT_EQ(page.code, 200) << "a write without a status is a 200";
  EXPECT_EQ(page.data, "<p>");
  EXPECT_TRUE(file.data.empty()) << "without Content-Disposition the body is a page, not the download";

  localResponse download(&file);
  download.header().set("Content-Disposition", "attachment; filename=x");
  ASSERT_TRUE(download.write("abc"));
  EXPECT_EQ(file.data, "abc");
  EXPECT_TRUE(download.data.empty());

  localResponse error(&file);
  error.header().set("Content-Disposition", "attachment; filename=x");
  // The header marks an attachment here too, but the 404 comes before the body, so the text is
  // kept in data where the caller can show it as an error.
  error.writeHeader(404);
  ASSERT_TRUE(error.write("missing"));
  EXPECT_EQ(error.data, "missing") << "only a 200 streams to the file";
}

TEST(localRequest, carriesHostCookieAndTheFormAndRejectsForeignAddresses) {
  bridgeDesk d;
  auto r = localRequest(d.a, "GET", "/?page=queue&x=%E4%B8%AD", {}, {}, nullptr);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, 200);
  EXPECT_EQ(r->data, "<div class=\"side\"></div><div class=\"main\"><p>page=queue&x=%E4%B8%AD</p></div>")
      << "the router accepted the in-process host and the session cookie";

  // Each address fails for its own reason: empty, no leading slash, a host hidden behind two
  // slashes, a full URL even with a local-looking host, a space with a control byte, and a percent
  // escape that isn't hexadecimal. All of them must end in the same message.
  for (std::string bad : {"", "relative", "//evil.example/x", "http://desktop.invalid/", "/a b\x01", "/%zz"}) {
    auto f = localRequest(d.a, "GET", bad, {}, {}, nullptr);
    ASSERT_FALSE(f) << bad;
    EXPECT_EQ(f.error().message, "工作台操作地址无效") << bad;
  }

  // The csrf field is right and just the key in the address is wrong, so this shows that the key
  // is checked in its own right.
  auto expired = localRequest(d.a, "POST", "/action?key=wrong", d.form({{"act", {"ack"}}}), {}, nullptr);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "页面已过期，请刷新") << "an error answer's text, trimmed";
  EXPECT_EQ(expired.error().code, 403);
}

TEST(localRequest, multipartEvenWithoutAFileStreamedFilesAndABrokenFile) {
  bridgeDesk d;
  std::string type;
  http::values seen;
  std::vector<std::string> uploads;
  // Records what the handler received in the locals above, which the checks below read after
  // navigate returns. The locals are captured by reference and must outlive each call that can run
  // this action.
  d.a.action = [&](app::app&, http::responseWriter&, http::request& r, app::posted& p) {
    type = r.header.get("Content-Type");
    seen = p.value;
    uploads.clear();
    for (auto& f : p.files("file")) {
      auto in = f.open();
      // A question mark stands for an upload that couldn't be opened, so such a failure shows up
      // as a readable mismatch. The read is capped at 1 GiB, far above the 3 MiB sent here.
      uploads.push_back(f.filename + "=" + (in ? *http::readAll(**in, 1 << 30) : "?"));
    }
    return app::actionResult{"/?page=queue", std::nullopt};
  };

  // The file field is named but lists no paths. That alone must select the multipart encoding, and
  // the action must then see no upload rather than an empty one. The field n has two values to
  // show that repeated names survive in order.
  auto none = navigate(d.a, "POST", d.action(), d.form({{"act", {"import"}}, {"n", {"1", "2"}}}), {{"file", {}}});
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  EXPECT_EQ(seen, (http::values{{"act", {"import"}}, {"csrf", {d.a.csrf}}, {"n", {"1", "2"}}}));
  EXPECT_TRUE(uploads.empty());

  // Files larger than the pipe and the router's memory budget stream through and arrive whole.
  std::string big(3 << 20, 'g');
  // Puts a letter at the start of every 4096-byte block so that lost or swapped neighbouring
  // blocks change the text. Since 4096 % 26 is 14, the marks run a, o, c and so on, and two
  // adjacent blocks never carry the same one.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  sf::test::writeAll(d.tmp / "大文件.3mf", big);
  sf::test::writeAll(d.tmp / "b.3mf", "small");
  auto two = navigate(d.a, "POST", d.action(), d.form({{"act", {"import"}}}),
                      {{"file", {platform::fromPath(d.tmp / "大文件.3mf"), platform::fromPath(d.tmp / "b.3mf")}}});
  ASSERT_TRUE(two) << two.error().message;
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0], "大文件.3mf=" + big);
  EXPECT_EQ(uploads[1], "b.3mf=small");

  // Emptied first because the action sets it on its first line; if it is still empty afterwards,
  // the action can't have run.
  type.clear();
  auto broken = navigate(d.a, "POST", d.action(), d.form({{"act", {"import"}}}),
                         {{"file", {platform::fromPath(d.tmp / "b.3mf"), platform::fromPath(d.tmp / "missing.3mf")}}});
  ASSERT_FALSE(broken) << "a file that cannot be read breaks the body";
  EXPECT_EQ(broken.error().message, "无法读取表单或文件");
  EXPECT_TRUE(type.empty()) << "the action never ran";
}

TEST(navigate, followsRedirectsToAPage) {
  // Uses the real pages instead of the stub, so the queue page that follows the redirect can be
  // built and compared by its heading. Only the action is replaced.
  app::desk d(app::pages::real);
  d.signIn();
  d.a.action = [](app::app&, http::responseWriter&, http::request&, app::posted&) {
    return app::actionResult{"/?page=queue", std::nullopt};
  };
  auto n = navigate(d.a, "POST", "/action?key=" + d.a.csrf, {{"csrf", {d.a.csrf}}, {"act", {"row"}}}, {});
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(n->path, "/?page=queue");
  auto page = buildDesktopPage(n->markup);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(model::show(page->body).front(), "h1:打印队列 | plateCount: | timeTotal: | gramTotal:");
}

TEST(navigate, redirectLimitAndNonPages) {
  bridgeDesk d;
  // Sets up a page that redirects from n to n + 1 until n reaches the given number. Starting at
  // n=0, chain(5) takes five redirects and lands on /?n=5, while chain(6) needs a sixth, one more
  // than navigate follows.
  auto chain = [&](int redirects) {
    d.a.render = [redirects](app::app&, http::responseWriter& w, http::request& r) {
      int n = std::stoi(http::firstValue(r.query(), "n"));
      if (n < redirects) return http::redirect(w, r, "/?n=" + std::to_string(n + 1), 303);
      htmlPage(w, "<div class=\"side\"></div><div class=\"main\"></div>");
    };
  };
  chain(5);
  auto five = navigate(d.a, "GET", "/?n=0", {}, {});
  ASSERT_TRUE(five) << five.error().message;
  EXPECT_EQ(five->path, "/?n=5");

  chain(6);
  auto six = navigate(d.a, "GET", "/?n=0", {}, {});
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().message, "页面跳转次数异常");

  // The address is acceptable, so this reaches the router; the refusal is about what came back, as
  // the different message shows.
  auto css = navigate(d.a, "GET", "/style.css", {}, {});
  ASSERT_FALSE(css);
  EXPECT_EQ(css.error().message, "操作未返回工作台页面");

  d.a.render = [](app::app&, http::responseWriter& w, http::request& r) {
    http::redirect(w, r, "http://elsewhere.example/", 302);
  };
  auto away = navigate(d.a, "GET", "/", {}, {});
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().message, "工作台操作地址无效") << "a redirect never leaves the program";
}

TEST(desktopSave, writesOnlyARealDownloadAndLeavesNothingElse) {
  bridgeDesk d;
  auto dir = d.tmp / "出口";
  ASSERT_TRUE(platform::makeDirs(dir));
  auto target = dir / platform::toPath("成品.gcode.3mf");
  // Gives the target earlier contents, so a successful save has to replace a file and a failed one
  // has something to preserve.
  sf::test::writeAll(target, "old");

  d.a.render = [](app::app&, http::responseWriter& w, http::request& r) {
    // One handler serves both cases: page=file is an attachment written in two pieces, which must
    // be joined on disk, and other queries get plain HTML without the attachment header.
    if (http::firstValue(r.query(), "page") != "file") return htmlPage(w, "<p>页面</p>");
    w.header().set("Content-Disposition", "attachment; filename=x.gcode.3mf");
    (void)w.write("new ");
    (void)w.write("bytes");
  };
  ASSERT_TRUE(desktopSave(d.a, "GET", "/?page=file", {}, {}, target));
  EXPECT_EQ(sf::test::readAll(target), "new bytes") << "the old file is replaced";
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"成品.gcode.3mf"}) << "no temporary file is left";

  // The answer is a 200 but carries no attachment header, so it is a page. It must not overwrite
  // the download saved just before, nor leave a partial file beside it.
  auto page = desktopSave(d.a, "GET", "/?page=queue", {}, {}, target);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, "未能导出文件，请检查账号和文件状态");
  EXPECT_EQ(sf::test::readAll(target), "new bytes");
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"成品.gcode.3mf"});

  // A failed action redirects with the router's notice; the redirect is not followed and no file appears.
  auto fresh = dir / platform::toPath("另一个.gcode.3mf");
  auto failed = desktopSave(d.a, "POST", d.action(), d.form({{"act", {"nonsense"}}}), {}, fresh);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("操作未完成：")) << failed.error().message;
  EXPECT_FALSE(platform::pathExists(fresh));
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"成品.gcode.3mf"});

  // A file that stops short of its announced length (the handler's read failed) is not kept.
  d.a.render = [](app::app&, http::responseWriter& w, http::request&) {
    w.header().set("Content-Disposition", "attachment; filename=x.gcode.3mf");
    // Ten bytes are announced and four are written. The lengths disagree, so the existing target
    // must keep its "new bytes".
    w.header().set("Content-Length", "10");
    (void)w.write("part");
  };
  auto shortFile = desktopSave(d.a, "GET", "/", {}, {}, target);
  ASSERT_FALSE(shortFile);
  EXPECT_EQ(shortFile.error().message, "未能导出文件，请检查账号和文件状态");
  EXPECT_EQ(sf::test::readAll(target), "new bytes");
  EXPECT_EQ(folderNames(dir), std::vector<std::string>{"成品.gcode.3mf"});

  auto missing = desktopSave(d.a, "GET", "/?page=file", {}, {}, d.tmp / "没有" / platform::toPath("x"));
  EXPECT_FALSE(missing) << "a folder that does not exist";
  EXPECT_EQ(folderNames(d.tmp / "没有"), std::vector<std::string>{});
}

TEST(perform, asksToOpenOnlyWhenTheActionOffersIt) {
  bridgeDesk d;
  d.a.action = [](app::app&, http::responseWriter&, http::request&, app::posted& p) {
    // Both export and other lead to the same result page, but only export sets the third member.
    // This shows that askOpen follows the action's own flag and not the address reached.
    return app::actionResult{p.field("act") == "export" || p.field("act") == "other" ? "/?page=result&id=X" : "/",
                             std::nullopt, p.field("act") == "export"};
  };
  // The last argument false asks for a page, so no destination is given. The call near the end
  // passes true together with a path and gets a saved file instead.
  auto exported = perform(d.a, {"POST", d.action(), d.form({{"act", {"export"}}}), {}}, {}, false);
  ASSERT_FALSE(exported.err) << exported.err->message;
  EXPECT_TRUE(exported.askOpen);
  EXPECT_EQ(exported.path, "/?page=result&id=X");
  ASSERT_TRUE(exported.page);
  EXPECT_EQ(model::show(exported.page->body), std::vector<std::string>{"p:page=result&id=X"});

  auto other = perform(d.a, {"POST", d.action(), d.form({{"act", {"other"}}}), {}}, {}, false);
  EXPECT_FALSE(other.askOpen);

  // The answer is valid HTML but lacks the side and main roots, so it fails while the page is
  // being built and the outcome carries an error and no page.
  d.a.render = [](app::app&, http::responseWriter& w, http::request&) { htmlPage(w, "<p>no roots</p>"); };
  auto incomplete = perform(d.a, {"GET", "/", {}, {}}, {}, false);
  ASSERT_TRUE(incomplete.err);
  EXPECT_EQ(incomplete.err->message, "工作台页面资料不完整");
  EXPECT_FALSE(incomplete.page);

  d.a.render = [](app::app&, http::responseWriter& w, http::request&) {
    w.header().set("Content-Disposition", "attachment; filename=x");
    (void)w.write("x");
  };
  auto saved = perform(d.a, {"GET", "/", {}, {}}, d.tmp / "x.bin", true);
  EXPECT_TRUE(saved.saved);
  EXPECT_FALSE(saved.err);
  EXPECT_EQ(sf::test::readAll(d.tmp / "x.bin"), "x");
}

// The post form of a page whose hidden "act" is `act`.
desktopForm* formOf(desktopPage& page, std::string_view act) {
  // The page owns its forms and the result is a bare pointer into it, so it may be used only while
  // that page is alive. The tests look the form up again after each post, because the answer is a
  // new page.
  for (auto& f : page.forms)
    for (const auto* c : f->fields)
      if (c->kind == "hidden" && c->name == "act" && c->value == act) return f.get();
  return nullptr;
}

// An empty value matches any field of that name and the first one wins. Checkboxes such as color
// share one name, so a value is needed there to pick black or white.
control* fieldOf(desktopForm& f, std::string_view name, std::string_view value = {}) {
  for (auto* c : f.fields)
    if (c->name == name && (value.empty() || c->value == value)) return c;
  return nullptr;
}

// What a user typed into the form: every field's value as given, checkboxes ticked when listed.
struct typed {
  std::map<std::string, std::string> text;
  std::set<std::string> ticked;  // "name=value"

  // Builds the post by answering formValues for each field it asks about. A checkbox's starting
  // state is ignored: unless listed in ticked it sends nothing, even if the page had ticked it.
  // Other fields without an entry in text keep the value the page gave them, so a test names just
  // what the user changed.
  http::values into(const desktopForm& f) const {
    return formValues(f, nullptr, [&](const control& c) -> std::vector<std::string> {
      if (c.kind == "checkbox") {
        if (ticked.contains(c.name + "=" + c.value)) return {c.value};
        return {};
      }
      auto it = text.find(c.name);
      return it == text.end() ? initialValues(c) : std::vector<std::string>{it->second};
    });
  }
};

bool showsRefusal(const desktopPage& page, std::string_view message) {
  // The whole label has to match, prefix included, so a longer or different notice doesn't count.
  for (const auto* c : model::ofKind(page.body, "p"))
    if (c->label == "操作未完成：" + std::string(message)) return true;
  return false;
}

// A refused post comes back with what was typed (never a password or a file): the user corrects one field.
TEST(perform, aRefusedFormKeepsWhatWasTyped) {
  app::desk d(app::pages::real);
  d.signIn();
  auto s = d.docs();
  std::string product = platform::uid();
  // The planner page below is opened for this product's id, so the product must be saved before
  // the first request.
  s.Book["products"] = nlohmann::json::array({{{"id", product}, {"name", "灯罩"}}});
  d.save(s);

  // A new product without a name.
  auto blank = perform(d.a, {"GET", "/?page=product", {}, {}}, {}, false);
  ASSERT_TRUE(blank.page) << (blank.err ? blank.err->message : "");
  auto* form = formOf(*blank.page, "product");
  ASSERT_NE(form, nullptr);
  // The name is blanks only, which must count as missing. The notes hold a line break to check
  // that multi-line text survives the trip through the page.
  typed product1{
      {{"name", "  "}, {"details", "一套三件"}, {"material", "PLA"}, {"rate", "25"}, {"notes", "先装 A\n再装 B"}},
      {"color=black", "color=white"}};
  auto posted = product1.into(*form);
  auto refused = perform(d.a, {"POST", form->path, posted, {{"photo", {}}}}, {}, false);
  ASSERT_TRUE(refused.page) << (refused.err ? refused.err->message : "");
  EXPECT_TRUE(showsRefusal(*refused.page, "请输入产品名称")) << model::show(refused.page->body).front();
  form = formOf(*refused.page, "product");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(fieldOf(*form, "details")->value, "一套三件");
  EXPECT_EQ(fieldOf(*form, "material")->value, "PLA");
  EXPECT_EQ(fieldOf(*form, "rate")->value, "25");
  EXPECT_EQ(fieldOf(*form, "notes")->value, "先装 A\n再装 B");
  EXPECT_TRUE(fieldOf(*form, "color", "black")->checked);
  EXPECT_TRUE(fieldOf(*form, "color", "white")->checked);
  EXPECT_FALSE(fieldOf(*form, "color", "red")->checked);
  // With no callbacks, formValues reads the values the form itself holds. Equality with the first
  // post therefore covers every field at once, including those not checked one by one above.
  EXPECT_EQ(formValues(*form, nullptr, nullptr), posted) << "posting it again sends the same";

  // The planner: a date in the wrong format costs nothing else.
  auto planner = perform(d.a, {"GET", "/?page=planner&id=" + product, {}, {}}, {}, false);
  ASSERT_TRUE(planner.page) << (planner.err ? planner.err->message : "");
  form = formOf(*planner.page, "plan");
  ASSERT_NE(form, nullptr);
  // The date uses slashes where the message asks for dashes, which is what gets this post refused.
  typed plan{{{"target", "120"},
              {"date", "2026/12/16 8:00"},
              {"printer", "A1-左"},
              {"profile", "tk450-mechanical"},
              {"capacity", "8"},
              {"change", "60"},
              {"wait", "30"},
              {"mode", "fast"}},
             {"final=yes"}};
  posted = plan.into(*form);
  refused = perform(d.a, {"POST", form->path, posted, {}}, {}, false);
  ASSERT_TRUE(refused.page) << (refused.err ? refused.err->message : "");
  EXPECT_TRUE(showsRefusal(*refused.page, "时间格式为 年-月-日 时:分"));
  form = formOf(*refused.page, "plan");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(fieldOf(*form, "target")->value, "120");
  EXPECT_EQ(fieldOf(*form, "date")->value, "2026/12/16 8:00");
  EXPECT_EQ(fieldOf(*form, "printer")->value, "A1-左");
  // What a select has chosen is read through initialValues, as a form post would take it, rather
  // than from value as with the text fields.
  EXPECT_EQ(initialValues(*fieldOf(*form, "profile")), std::vector<std::string>{"tk450-mechanical"});
  EXPECT_EQ(initialValues(*fieldOf(*form, "mode")), std::vector<std::string>{"fast"});
  EXPECT_TRUE(fieldOf(*form, "final")->checked);
  EXPECT_FALSE(fieldOf(*form, "useStock")->checked) << "the user unticked it before posting";
  EXPECT_EQ(formValues(*form, nullptr, nullptr), posted);

  // A page reached without a refusal is shown as the program made it.
  auto again = perform(d.a, {"GET", "/?page=planner&id=" + product, {}, {}}, {}, false);
  ASSERT_TRUE(again.page);
  EXPECT_EQ(fieldOf(*formOf(*again.page, "plan"), "target")->value, "");
}

TEST(perform, aRefusedSignInKeepsTheUserNameAndEmptiesThePassword) {
  app::desk d(app::pages::real);  // its account service does not answer: every sign-in is refused
  auto page = perform(d.a, {"GET", "/", {}, {}}, {}, false);
  ASSERT_TRUE(page.page);
  auto* form = formOf(*page.page, "login");
  ASSERT_NE(form, nullptr);
  typed signin{{{"user", "店长"}, {"password", "secret-1"}}, {}};
  auto refused = perform(d.a, {"POST", form->path, signin.into(*form), {}}, {}, false);
  ASSERT_TRUE(refused.page) << (refused.err ? refused.err->message : "");
  ASSERT_TRUE(refused.page->login);
  form = formOf(*refused.page, "login");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(fieldOf(*form, "user")->value, "店长");
  EXPECT_EQ(fieldOf(*form, "password")->value, "");
}

// The opening program is chosen through the queue page's opener form: its action keeps an absolute .exe or
// the system's default, refuses anything else on the page, and the page shows the choice.
TEST(perform, theOpeningProgramIsKeptByTheQueuePagesForm) {
  app::desk d(app::pages::real);
  d.signIn();
  // Returns a pointer into the outcome's page, or null if there is no page or no such control. The
  // outcome has to outlive the pointer.
  auto chooser = [](const outcome& o) -> const control* {
    auto found = o.page ? model::ofKind(o.page->body, "chooseApp") : std::vector<const control*>{};
    return found.empty() ? nullptr : found[0];
  };
  // Loads the queue page anew for each choice and posts its own form with just the path replaced,
  // so the hidden fields are the ones the page supplied.
  auto choose = [&](const std::string& path) {
    auto queue = perform(d.a, {"GET", "/?page=queue", {}, {}}, {}, false);
    const control* c = chooser(queue);
    EXPECT_NE(c, nullptr);
    // An ASSERT can't be used in a lambda that returns a value, so the null case is handled by
    // hand; the empty outcome then fails the caller's check for a page.
    if (!c || !c->form) return outcome{};
    auto values = formValues(*c->form, nullptr, nullptr);
    values["path"] = {path};
    return perform(d.a, {"POST", c->form->path, values, {}}, {}, false);
  };
  // The upper-case extension must be accepted like .exe. Nothing creates this file, so the choice
  // is judged by its path and not by whether the program exists.
  auto exe = platform::fromPath(d.tmp / "Tools" / "SLICER.EXE");
  struct {
    std::string path, refusal, kept, shown;
  } cases[] = {
      {exe, "", exe, "SLICER.EXE"},
      {platform::fromPath(d.tmp / "run.bat"), "请选择应用程序 .exe", exe, "SLICER.EXE"},
      {"Slicer.exe", "请选择应用程序 .exe", exe, "SLICER.EXE"},
      {"", "", "", "系统默认程序"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto after = choose(c.path);
    ASSERT_TRUE(after.page) << (after.err ? after.err->message : "");
    // The page may hold ordinary paragraphs, so success means that the first one, if there is one,
    // isn't a refusal.
    if (c.refusal.empty())
      EXPECT_TRUE(model::ofKind(after.page->body, "p").empty() ||
                  !model::ofKind(after.page->body, "p")[0]->label.starts_with("操作未完成"));
    else
      EXPECT_TRUE(showsRefusal(*after.page, c.refusal)) << model::show(after.page->body).front();
    EXPECT_EQ(library::openerPath(d.a.base), c.kept);
    ASSERT_NE(chooser(after), nullptr);
    EXPECT_EQ(chooser(after)->value, c.shown);
  }
}

}  // namespace
}  // namespace sf::desktop
