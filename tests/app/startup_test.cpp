/*
 * Drives start() with fake hooks and checks its exit code, the order of its steps and the messages
 * it shows. The run fixture supplies a temporary cache folder and canned results, and its hooks
 * write what start() did back into the fixture for the checks. A first instance goes from loading
 * screens to the desktop, a failure ends in an alert and a non-zero code, and a second instance
 * focuses the running window or tells the user that one is running.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "account/client.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "platform/instance.h"
#include "support/temp.h"

namespace sf::app {
namespace {

struct run {
  test::tempDir tmp;
  std::vector<std::string> alerts;
  std::vector<std::string> steps;
  Result<void> templates;
  Result<void> window;
  bool existingWindow = false;
  std::string csrf, token, host, cookie;
  std::filesystem::path base;

  // Start-up points the account client where the data folder's settings say; later tests start clean.
  ~run() { account::resetSettings(); }

  // The hooks keep a pointer to this run, so it must stay in place and outlive each start() call
  // that uses them. templates, window and existingWindow are read when a hook runs, so a test can
  // still change them between hooks() and start().
  startupHooks hooks() {
    startupHooks h;
    h.loadScreens = [this] {
      steps.push_back("screens");
      return templates;
    };
    h.cacheFolder = [this]() -> Result<std::filesystem::path> { return tmp.path(); };
    h.runDesktop = [this](app& a) {
      steps.push_back("desktop");
      // Copied out because the checks read these values after start() has returned.
      csrf = a.csrf;
      token = a.token;
      host = a.host;
      cookie = a.cookie;
      base = a.base;
      return window;
    };
    h.focusExisting = [this] {
      steps.push_back("focus");
      return existingWindow;
    };
    h.alert = [this](std::string_view text) { alerts.emplace_back(text); };
    return h;
  }
};

TEST(startup, firstInstanceOpensTheWindowWithFreshTokens) {
  run r;
  EXPECT_EQ(start(r.hooks()), 0);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"screens", "desktop"}));
  EXPECT_TRUE(r.alerts.empty());
  EXPECT_TRUE(platform::isIdentifier(r.csrf));
  EXPECT_TRUE(platform::isIdentifier(r.token));
  EXPECT_NE(r.csrf, r.token);
  EXPECT_EQ(r.host, "desktop.invalid");
  EXPECT_EQ(r.cookie, "swapforge");
  EXPECT_EQ(r.base, dataFolderIn(r.tmp.path()));
  EXPECT_TRUE(platform::isFolder(r.tmp.path() / "Orvane" / "Swapforge"));
  EXPECT_TRUE(platform::pathExists(r.base / "settings.json")) << "the settings file is made on the first start";
}

TEST(startup, failuresAreShownAndEndTheProgram) {
  run bad;
  bad.templates = fail("template layout.html: unclosed section");
  EXPECT_NE(start(bad.hooks()), 0);
  EXPECT_EQ(bad.steps, (std::vector<std::string>{"screens"})) << "no window after a template error";
  EXPECT_EQ(bad.alerts, (std::vector<std::string>{"template layout.html: unclosed section"}));

  run broken;
  broken.window = fail("RegisterClassExW failed");
  EXPECT_NE(start(broken.hooks()), 0);
  EXPECT_EQ(broken.alerts, (std::vector<std::string>{"无法打开工作台窗口：RegisterClassExW failed"}));

  run noCache;
  auto h = noCache.hooks();
  // Only this hook is replaced; the others still record into noCache, which is why the alert can
  // be read there.
  h.cacheFolder = []() -> Result<std::filesystem::path> { return fail("no cache folder"); };
  EXPECT_NE(start(h), 0);
  EXPECT_EQ(noCache.alerts, (std::vector<std::string>{"no cache folder"}));
}

TEST(startup, aSecondInstanceFocusesTheFirstOrSaysSo) {
  run r;
  auto data = dataFolderIn(r.tmp.path());
  ASSERT_TRUE(platform::makeDirs(data));
  // held stays in scope over both start() calls below, which have to find the data folder taken.
  auto held = platform::single(data);  // this process plays the running first instance
  // Checks first that the call worked, then that it really got the folder.
  ASSERT_TRUE(held && *held);

  r.existingWindow = true;
  EXPECT_EQ(start(r.hooks()), 0);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"screens", "focus"}));
  EXPECT_TRUE(r.alerts.empty()) << "the first window comes to the front silently";

  r.existingWindow = false;
  r.steps.clear();
  EXPECT_EQ(start(r.hooks()), 0);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"screens", "focus"}));
  EXPECT_EQ(
      r.alerts,
      (std::vector<std::string>{"另一个栎舟工作台已在运行。若正在使用旧版，请在旧版页面点“退出客户端”，再打开新版。"}));
}

}  // namespace
}  // namespace sf::app
