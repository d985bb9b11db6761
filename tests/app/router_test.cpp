#include "app/router.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "base/base64.h"
#include "http/multipart_writer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/temp.h"

namespace sf::app {
namespace {

// The picture's type is told from its leading bytes, as nothing else is stored about it. The zeros
// only add length, so neither constant is a picture that could be decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(24, '\0');

// A body that records whether anyone read it.
class watchedBody : public http::bodyReader {
 public:
  explicit watchedBody(bool* touched) : touched_(touched) {}
  // A single call sets the flag, even though it gives no bytes, so any attempt to read the body is
  // noticed.
  Result<std::size_t> read(char*, std::size_t) override {
    *touched_ = true;
    return std::size_t{0};
  }

 private:
  // Not owned: it points to a variable in the test, which must outlive the request.
  bool* touched_;
};

struct fixture {
  test::tempDir tmp;
  app a;
  std::vector<std::string> calls;
  actionResult next;  // what the stand-in action answers

  fixture() {
    a.base = tmp.path();
    a.csrf = platform::uid();
    // Two separate secrets: the token travels in the cookie with each request, the csrf value in
    // the key and the field of a posted form.
    a.token = platform::uid();
    a.render = [this](app& x, http::responseWriter& w, http::request&) {
      // Notes whether a workspace was open at the moment of rendering, which shows if the session
      // had been cleared by then.
      calls.push_back(x.work ? "render:signed-in" : "render:signed-out");
      w.header().set("Content-Type", "text/html; charset=utf-8");
      (void)w.write("<html></html>");
    };
    a.action = [this](app&, http::responseWriter& w, http::request&, posted& form) {
      calls.push_back("action:" + form.field("act"));
      // Plays an action that writes its own answer, for the case where no redirect may follow.
      if (form.field("act") == "download") {
        w.header().set("Content-Disposition", "attachment; filename=x");
        (void)w.write("file");
      }
      return next;
    };
    // Drops the session and the workspace together, so the render that follows sees a signed-out
    // app.
    a.clear = [this](app& x) {
      calls.push_back("clear");
      x.t = {};
      x.work.reset();
    };
  }

  void signIn() {
    // A failed ASSERT leaves only this helper and not the test that called it. The session set
    // below is good for an hour, so a test that needs an expired one changes Expires itself.
    auto ws = store::openWorkspace(tmp.path() / "home");
    ASSERT_TRUE(ws) << ws.error().message;
    a.work = *ws;
    a.t = {"alice", "tok", platform::unixNow() + 3600};
  }

  // Returns a copy: changes reach the router only after saveDocs. ASSERT cannot be used in a
  // function that returns a value, hence the EXPECT.
  store::state docs() {
    auto s = store::load(a.work->home, a.work->dir);
    EXPECT_TRUE(s) << s.error().message;
    return *s;
  }
  void saveDocs(const store::state& s) { ASSERT_TRUE(store::save(a.work->home, a.work->dir, s)); }

  // Uses the host the router accepts and, unless told otherwise, the right cookie, so a test
  // spoils just the part it is about.
  http::request get(const std::string& target, bool withCookie = true) {
    auto r = http::request::make("GET", "http://desktop.invalid" + target);
    EXPECT_TRUE(r);
    if (withCookie) r->addCookie(a.cookie, a.token);
    return std::move(*r);
  }

  // The key goes into the address and the csrf field stays in the caller's body, which lets a test
  // get either one wrong alone.
  http::request post(const std::string& body, const std::string& key,
                     std::string type = "application/x-www-form-urlencoded") {
    auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + key,
                                 std::make_unique<http::stringReader>(body));
    EXPECT_TRUE(r);
    r->addCookie(a.cookie, a.token);
    r->header.set("Content-Type", type);
    return std::move(*r);
  }

  // Takes the request by value, so a test that has prepared one must move it in.
  http::memoryResponse serve(http::request r) {
    http::memoryResponse w;
    browser(a, w, r);
    return w;
  }
};

TEST(router, checksHostAndCookieBeforeAnythingElse) {
  fixture f;
  auto r = http::request::make("GET", "http://evil.example/");
  ASSERT_TRUE(r);
  // The cookie is right, so the foreign host alone causes the refusal.
  r->addCookie(f.a.cookie, f.a.token);
  http::memoryResponse w;
  browser(f.a, w, *r);
  EXPECT_EQ(w.code(), 403);
  EXPECT_EQ(w.body(), "仅接受本机请求\n");
  EXPECT_FALSE(w.sentHeader().has("Cache-Control")) << "no other header on a foreign host";

  auto noCookie = f.serve(f.get("/", false));
  EXPECT_EQ(noCookie.code(), 403);
  EXPECT_EQ(noCookie.body(), "请双击栎舟客户端打开工作台。\n");
  // On the right host the protective headers are set before the cookie is checked, so they appear
  // on this refusal too.
  EXPECT_EQ(noCookie.sentHeader().get("X-Frame-Options"), "DENY");

  auto stale = f.get("/", false);
  stale.addCookie(f.a.cookie, platform::uid());  // a token of an earlier run
  EXPECT_EQ(f.serve(std::move(stale)).code(), 403);
  // None of the three refused requests may have rendered a page or cleared the session.
  EXPECT_TRUE(f.calls.empty());
}

TEST(router, routesAndFixedHeaders) {
  fixture f;
  auto page = f.serve(f.get("/?page=queue"));
  EXPECT_EQ(page.code(), 200);
  EXPECT_EQ(page.sentHeader().get("Cache-Control"), "no-store");
  EXPECT_EQ(page.sentHeader().get("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.sentHeader().get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page.sentHeader().get("Content-Security-Policy"),
            "default-src 'self'; script-src 'none'; object-src 'none'; style-src 'self' 'unsafe-inline'; "
            "frame-ancestors 'none'; form-action 'self'");

  auto css = f.serve(f.get("/style.css"));
  EXPECT_EQ(css.code(), 200);
  EXPECT_EQ(css.sentHeader().get("Content-Type"), "text/css; charset=utf-8");

  // Paths are matched exactly, letter case included. /action exists for POST only, so getting it
  // is a 404 like any unknown path.
  for (std::string path : {"/logo.svg", "/nothing", "/Style.css", "/assets/style.css", "/action"}) {
    auto w = f.serve(f.get(path));
    EXPECT_EQ(w.code(), 404) << path;
    EXPECT_EQ(w.body(), "404 page not found\n") << path;
  }
  auto put = http::request::make("PUT", "http://desktop.invalid/");
  put->addCookie(f.a.cookie, f.a.token);
  EXPECT_EQ(f.serve(std::move(*put)).code(), 404);
}

TEST(router, expiredSessionIsServedSignedOut) {
  fixture f;
  f.signIn();
  f.a.t.Expires = platform::unixNow();  // the expiry second itself counts as expired
  auto w = f.serve(f.get("/"));
  EXPECT_EQ(w.code(), 200);
  // The order matters: the session is cleared first, and the same request is then answered as
  // signed out, without a redirect.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"clear", "render:signed-out"}));
}

TEST(router, picturesNeedAUserAWellFormedIdAndAnImage) {
  fixture f;
  // The id is well formed but nobody is signed in, so the answer is 401 and does not tell whether
  // the picture exists.
  auto out = f.serve(f.get("/pic?id=" + platform::uid()));
  EXPECT_EQ(out.code(), 401);
  EXPECT_EQ(out.body(), "请登录\n");

  f.signIn();
  auto id = platform::uid();
  auto s = f.docs();
  s.Catalog["entries"] = nlohmann::json::array({{{"id", id}, {"preview", base::base64Encode(kPng)}}});
  // The product shares its id with the catalog entry above, so the answer shows which of the two
  // pictures is preferred.
  s.Book["products"] = nlohmann::json::array({{{"id", id}, {"photo", base::base64Encode(kJpeg)}}});
  auto other = platform::uid();
  s.Catalog["entries"].push_back({{"id", other}, {"preview", base::base64Encode(kPng)}});
  auto text = platform::uid();
  // Decodes without trouble but does not start like an image, so it must not be served.
  s.Catalog["entries"].push_back({{"id", text}, {"preview", base::base64Encode("just text")}});
  f.saveDocs(s);

  auto photo = f.serve(f.get("/pic?id=" + id));
  EXPECT_EQ(photo.code(), 200);
  EXPECT_EQ(photo.sentHeader().get("Content-Type"), "image/jpeg") << "a product photo goes before a preview";
  EXPECT_EQ(photo.body(), kJpeg);

  auto preview = f.serve(f.get("/pic?id=" + other));
  EXPECT_EQ(preview.sentHeader().get("Content-Type"), "image/png");

  std::string lower = other;
  // The cast is needed because tolower is undefined for negative char values.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // In turn: a stored id in the wrong letter case, an entry whose preview is no image, text that
  // is no id, and a well-formed id that no record has.
  for (std::string bad : {lower, text, std::string("not-an-id"), platform::uid()}) {
    EXPECT_EQ(f.serve(f.get("/pic?id=" + bad)).code(), 404) << bad;
  }

  // Documents that cannot be loaded give 500, so a failing store is not mistaken for a picture
  // that does not exist.
  ASSERT_TRUE(platform::removeFile(f.a.work->dir / "state.json"));
  auto broken = f.serve(f.get("/pic?id=" + id));
  EXPECT_EQ(broken.code(), 500);
  EXPECT_FALSE(broken.body().empty());
}

TEST(router, downloadsArchivedOutputsWithAnAsciiFallbackName) {
  fixture f;
  f.signIn();
  auto id = platform::uid();
  auto notArchived = platform::uid();
  auto s = f.docs();
  s.Book["batches"] = nlohmann::json::array({
      {{"id", id}, {"name", id.substr(0, 8) + "-3盘.gcode.3mf"}, {"archived", true}},
      {{"id", notArchived}, {"name", "x"}, {"archived", "true"}},
  });
  f.saveDocs(s);
  // The output is stored under the batch's id; the readable name is used only for the download
  // header.
  test::writeAll(f.a.work->output(id), "0123456789");

  auto w = f.serve(f.get("/download?id=" + id));
  EXPECT_EQ(w.code(), 200);
  EXPECT_EQ(w.body(), "0123456789");
  // The plain filename must be ASCII, so it leaves out the "-3盘" part. The filename* form keeps it
  // as percent-encoded UTF-8, where 盘 becomes the three bytes E7 9B 98.
  EXPECT_EQ(w.sentHeader().get("Content-Disposition"), "attachment; filename=" + id.substr(0, 8) +
                                                           ".gcode.3mf; filename*=utf-8''" + id.substr(0, 8) +
                                                           "-3%E7%9B%98.gcode.3mf");

  auto ranged = f.get("/download?id=" + id);
  // Both ends of a byte range are included, so 2-4 gives the three bytes "234" out of 10.
  ranged.header.set("Range", "bytes=2-4");
  auto part = f.serve(std::move(ranged));
  EXPECT_EQ(part.code(), 206);
  EXPECT_EQ(part.body(), "234");
  EXPECT_EQ(part.sentHeader().get("Content-Range"), "bytes 2-4/10");

  EXPECT_EQ(f.serve(f.get("/download?id=" + notArchived)).code(), 404) << "archived must be the boolean true";
  ASSERT_TRUE(platform::removeFile(f.a.work->output(id)));
  EXPECT_EQ(f.serve(f.get("/download?id=" + id)).code(), 404) << "a missing file";
}

TEST(router, safeNameReplacesWhatFileSystemsRefuse) {
  // Nine reserved symbols and two control characters each become one hyphen, while the multi-byte
  // character is kept whole.
  EXPECT_EQ(safeName("a\\b/c:d*e?f\"g<h>i|j\x01k\x1f盘"), "a-b-c-d-e-f-g-h-i-j-k-盘");
  EXPECT_EQ(safeName("ABCD1234-2盘.gcode.3mf"), "ABCD1234-2盘.gcode.3mf");
}

TEST(router, actionPostsAreCheckedInOrder) {
  fixture f;
  auto body = "csrf=" + f.a.csrf + "&act=ping&page=queue&id=";

  // Shared by the next two requests, which have a valid cookie but no key or an outdated one. A
  // body can be a large upload, so it must stay unread until the key is right.
  bool touched = false;
  auto noKey = http::request::make("POST", "http://desktop.invalid/action", std::make_unique<watchedBody>(&touched));
  noKey->addCookie(f.a.cookie, f.a.token);
  auto w = f.serve(std::move(*noKey));
  EXPECT_EQ(w.code(), 403);
  EXPECT_EQ(w.body(), "页面已过期，请刷新\n");
  EXPECT_FALSE(touched) << "the key is checked before the body is read";

  auto oldKey = http::request::make("POST", "http://desktop.invalid/action?key=" + platform::uid(),
                                    std::make_unique<watchedBody>(&touched));
  oldKey->addCookie(f.a.cookie, f.a.token);
  EXPECT_EQ(f.serve(std::move(*oldKey)).code(), 403);
  EXPECT_FALSE(touched);

  auto foreign = f.post(body, f.a.csrf);
  // Key, field and cookie are all right here, leaving the origin as the only ground for refusal.
  foreign.header.set("Origin", "http://evil.example");
  auto fw = f.serve(std::move(foreign));
  EXPECT_EQ(fw.code(), 403);
  EXPECT_EQ(fw.body(), "请求来源无效\n");

  // A right key in the address is not enough: the csrf field has to match as well, and the message
  // is the same as for an outdated key.
  auto wrongField = f.serve(f.post("csrf=" + platform::uid() + "&act=ping", f.a.csrf));
  EXPECT_EQ(wrongField.code(), 403);
  EXPECT_EQ(wrongField.body(), "页面已过期，请刷新\n");

  // The key passes, but the body is no multipart form, so there is no csrf field to compare and
  // the answer is 400, not 403.
  auto badMultipart = f.serve(f.post("garbage", f.a.csrf, "multipart/form-data; boundary=xyz"));
  EXPECT_EQ(badMultipart.code(), 400);
  EXPECT_EQ(badMultipart.body(), "无法读取表单或文件\n");
  EXPECT_TRUE(f.calls.empty());

  auto own = f.post(body, f.a.csrf);
  // The app's own origin is accepted. Posts without an Origin header pass too, as the tests below
  // rely on.
  own.header.set("Origin", "http://desktop.invalid");
  f.next = {"/?page=queue&id=", std::nullopt};
  auto ok = f.serve(std::move(own));
  EXPECT_EQ(ok.code(), 303);
  EXPECT_EQ(ok.sentHeader().get("Location"), "/?page=queue&id=");
  EXPECT_TRUE(f.a.notice.empty());
}

TEST(router, actionOutcomesBecomeRedirectsAndNotices) {
  fixture f;
  auto body = [&](std::string act) { return "csrf=" + f.a.csrf + "&act=" + act; };

  f.next = {"/?page=library&id=", Error{"未知操作"}};
  auto failed = f.serve(f.post(body("nope"), f.a.csrf));
  EXPECT_EQ(failed.code(), 303);
  EXPECT_EQ(failed.sentHeader().get("Location"), "/?page=library&id=");
  EXPECT_EQ(f.a.notice, "操作未完成：未知操作");

  f.a.notice.clear();
  // An error without a target still needs a page to show its notice, so the redirect falls back to
  // the start page.
  f.next = {"", Error{"导出失败"}};
  auto noTarget = f.serve(f.post(body("nope"), f.a.csrf));
  EXPECT_EQ(noTarget.code(), 303);
  EXPECT_EQ(noTarget.sentHeader().get("Location"), "/");
  EXPECT_EQ(f.a.notice, "操作未完成：导出失败");

  f.a.notice.clear();
  // No target and no error means the action has already written the answer, and a redirect would
  // spoil the file.
  f.next = {"", std::nullopt};
  auto own = f.serve(f.post(body("download"), f.a.csrf));
  EXPECT_EQ(own.code(), 200) << "an action that answered itself is not redirected";
  EXPECT_EQ(own.body(), "file");
  EXPECT_FALSE(own.sentHeader().has("Location"));
}

// The redirect after an action says how it ended, so the window never reads it from the next page's text.
TEST(router, actionRedirectsStateTheOutcome) {
  fixture f;
  auto body = [&](std::string act) { return "csrf=" + f.a.csrf + "&act=" + act; };
  struct row {
    actionResult next;
    std::string outcome, offer;
  };
  // The third row asks for the offer but fails, so no offer may be sent: a window must not be told
  // to open a result that was not made.
  const row rows[] = {
      {{"/?page=library&id=", Error{"未知操作"}}, "refused", ""},
      {{"", Error{"导出失败"}}, "refused", ""},
      {{"/?page=result&id=X", Error{"保存失败"}, true}, "refused", ""},
      {{"/?page=queue&id=", std::nullopt}, "done", ""},
      {{"/?page=result&id=X", std::nullopt, true}, "done", "open"},
  };
  for (const auto& r : rows) {
    f.next = r.next;
    auto w = f.serve(f.post(body("x"), f.a.csrf));
    EXPECT_EQ(w.code(), 303);
    EXPECT_EQ(w.sentHeader().get(kOutcomeHeader), r.outcome) << r.next.target;
    EXPECT_EQ(w.sentHeader().get(kOfferHeader), r.offer) << r.next.target;
  }
  // An answer the action wrote itself is not a redirect, so it carries no outcome either.
  f.next = {"", std::nullopt};
  EXPECT_FALSE(f.serve(f.post(body("download"), f.a.csrf)).sentHeader().has(kOutcomeHeader));
}

TEST(router, bigUploadsSpillToATemporaryFileThatIsGoneAfterTheRequest) {
  fixture f;
  http::stringWriter out;
  http::multipartWriter mw(out);
  ASSERT_TRUE(mw.writeField("csrf", f.a.csrf));
  ASSERT_TRUE(mw.writeField("act", "import"));
  ASSERT_TRUE(mw.createFormFile("file", "切片.3mf"));
  // 5 << 20 is 5 x 1048576 = 5242880 bytes, which is expected to be too much to keep in memory.
  std::string big(5 << 20, 'x');
  ASSERT_TRUE(mw.write(big));
  // Closing writes the final boundary, so out.data is a complete form only after this.
  ASSERT_TRUE(mw.close());

  std::vector<std::filesystem::path> temps;
  std::uint64_t seen = 0;
  f.a.action = [&](app&, http::responseWriter&, http::request&, posted& form) -> actionResult {
    auto& files = form.files("file");
    EXPECT_EQ(files.size(), 1u);
    if (!files.empty()) {
      EXPECT_FALSE(files[0].inMemory());
      EXPECT_EQ(files[0].filename, "切片.3mf");
      seen = files[0].size;
    }
    // Copies the paths out, because the form is gone by the time the test looks for the files
    // again.
    temps = form.multipart->tempFiles();
    for (auto& t : temps) EXPECT_TRUE(platform::pathExists(t));
    return {"/?page=library&id=", std::nullopt};
  };
  auto w = f.serve(f.post(out.data, f.a.csrf, mw.formDataContentType()));
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(seen, big.size());
  // Without this an empty list would skip the loop below and the test would pass without having
  // checked a file.
  ASSERT_FALSE(temps.empty());
  for (auto& t : temps) EXPECT_FALSE(platform::pathExists(t)) << platform::fromPath(t);
}

}  // namespace
}  // namespace sf::app
