// This machine's own service as the workbench runs it: the real service program started on demand as a
// child on a port the system picks, ended with its owner, and reported plainly when it cannot start or
// ends underneath a request.
#include <gtest/gtest.h>

#include <fstream>

#include "account/client.h"
#include "account/local_service.h"
#include "account/service_settings.h"
#include "account/session.h"
#include "app/app.h"
#include "app/router.h"
#include "app/screens.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "support/temp.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace sf::account {
namespace {

// Holds the process-wide configuration of the local service, so two of these must not be alive at
// once; the tests give each its own scope. `folder` is built from `dir`, which has to stay
// declared first.
struct local {
  test::tempDir dir;
  std::filesystem::path folder = dir / "account-service";

  explicit local(std::filesystem::path program = platform::toPath(SF_SERVICE_BIN)) { use(std::move(program)); }
  // Only sets how to start the service; the process itself comes with the first request. Calling
  // it again after stopLocalService() keeps the same folder, which is how a test plays a second
  // owner.
  void use(std::filesystem::path program = platform::toPath(SF_SERVICE_BIN)) {
    useLocalService({.program = std::move(program),
                     .folder = folder,
                     .startLimit = std::chrono::seconds(60),
                     .extraArgs = {"--hash-cost", "minimal"}});
  }
  // The body runs before the members are destroyed, so the process is stopped while its folder
  // still exists, and the settings do not leak into the next test.
  ~local() {
    stopLocalService();
    resetSettings();
  }
  // Whether anything answers at the address.
  static bool answers(const std::string& base) {
    platform::httpRequest req;
    req.url = base;
    req.limit = std::chrono::seconds(5);
    return platform::httpSend(req).has_value();
  }
};

// The sign-in page a new run shows with the client as configured now.
std::string signinPage(const std::filesystem::path& data) {
  // Builds a fresh app over `data` and sends it one GET with the app's own cookie, so a failure to
  // configure or reach the service shows up in the returned HTML.
  EXPECT_TRUE(app::loadScreens());
  auto a = app::makeApp(data);
  auto r = http::request::make("GET", "http://desktop.invalid/", std::make_unique<http::stringReader>(""));
  EXPECT_TRUE(r);
  r->addCookie(a->cookie, a->token);
  http::memoryResponse w;
  app::browser(*a, w, *r);
  return w.body();
}

TEST(localService, startsOnDemandOnASystemPortAndEndsWithItsOwner) {
  local l;
  EXPECT_TRUE(settings().base.empty()) << "nothing started before the first request";
  auto open = firstAccountOpen();
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_TRUE(*open) << "a fresh service offers the first account";
  auto base = settings().base;
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_NE(base, "http://127.0.0.1:8790/");
  EXPECT_TRUE(platform::pathExists(l.folder / "accounts.sqlite")) << "its data lives in the given folder";

  auto made = call("setup", "", nlohmann::json{{"user", "owner"}, {"password", "eight chars"}});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(settings().base, base) << "one service for every request";

  stopLocalService();
  // `base` is a copy taken while the service ran, so this asks the old port and not whatever the
  // settings hold after the stop.
  EXPECT_FALSE(local::answers(base)) << "nothing listens once its owner stopped it";

  // The next owner starts it again over the same data.
  l.use();
  auto again = call("login", "", nlohmann::json{{"user", "owner"}, {"password", "eight chars"}});
  ASSERT_TRUE(again) << again.error().message;
  // A failed query counts as true here, so the check passes only on a real answer of false.
  EXPECT_EQ(firstAccountOpen().value_or(true), false);
}

TEST(localService, aServiceThatCannotStartSaysWhy) {
  {
    local missing(platform::toPath(SF_SERVICE_BIN).parent_path() / "no-such-service");
    auto r = call("setup", "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("无法连接账号服务：找不到本机账号服务程序 ")) << r.error().message;
  }
  {
    local broken;
    // Its database is a folder: the service reports that and ends.
    ASSERT_TRUE(platform::makeDirs(broken.folder / "accounts.sqlite"));
    auto r = call("setup", "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("无法连接账号服务：本机账号服务已退出（退出代码 1）："))
        << r.error().message;
    EXPECT_GT(r.error().message.size(), std::string("无法连接账号服务：本机账号服务已退出（退出代码 1）：").size())
        << "with the service's own reason";
    auto page = signinPage(broken.dir.path());
    EXPECT_NE(page.find("本机账号服务已退出（退出代码 1）"), std::string::npos) << "said on the sign-in page: " << page;
  }
}

// One unknown key is enough to refuse the whole file, although an address stands beside it. The
// page is made before resetSettings(), while the refused file is still in effect.
TEST(localService, anUnusableSettingsFileIsNamedOnTheSignInPageAndNothingIsStarted) {
  test::tempDir data;
  test::writeAll(data / "settings.json", R"({"accountService": "http://192.168.1.5:8790/", "port": 1})");
  applyServiceSetting(data.path());
  auto page = signinPage(data.path());
  resetSettings();
  EXPECT_NE(page.find("设置文件 " + platform::fromPath(data / "settings.json") + " 中有未知的设置项“port”"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("创建本机账号"), std::string::npos);
  EXPECT_FALSE(platform::pathExists(data / "account-service")) << "no local service in place of the one written";
}

#ifndef _WIN32
// The process serving a folder, found by its command line.
pid_t serving(const std::filesystem::path& folder) {
  for (auto& e : std::filesystem::directory_iterator("/proc")) {
    // Entries that are not processes have no readable cmdline, which leaves `cmd` empty, so they
    // do not match.
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    std::string cmd((std::istreambuf_iterator<char>(in)), {});
    // Arguments in cmdline end with a NUL, so including it matches the folder only at the end of
    // an argument: /tmp/a/account-service does not match /tmp/a/account-service2.
    if (cmd.find("serve") != std::string::npos && cmd.find(folder.string() + '\0') != std::string::npos)
      return static_cast<pid_t>(std::stol(e.path().filename().string()));
  }
  return -1;
}
#endif

TEST(localService, anEndUnderneathARequestIsReportedAndTheNextRequestStartsItAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "finds the service's process through /proc";
#else
  local l;
  ASSERT_TRUE(call("setup", "", nlohmann::json{{"user", "owner"}, {"password", "eight chars"}}));
  auto pid = serving(l.folder);
  // serving() gives -1 when it finds nothing, and kill() with -1 would signal every process the
  // user may signal.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // A killed child that is not yet reaped still answers kill(pid, 0), but its cmdline is empty, so
  // serving() ends the wait. The limit is 500 rounds of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0 && serving(l.folder) == pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  auto failed = call("login", "", nlohmann::json{{"user", "owner"}, {"password", "eight chars"}});
  ASSERT_FALSE(failed);
  // 137 is 128 plus 9, the number of SIGKILL.
  EXPECT_NE(failed.error().message.find("本机账号服务已退出（退出代码 137）"), std::string::npos)
      << failed.error().message;
  EXPECT_NE(failed.error().message.find("下次操作时将重新启动"), std::string::npos) << failed.error().message;

  auto again = call("login", "", nlohmann::json{{"user", "owner"}, {"password", "eight chars"}});
  EXPECT_TRUE(again) << again.error().message;
#endif
}

}  // namespace
}  // namespace sf::account
