// The settings file that says which account service the workbench uses: made with the defaults when it is
// missing, and, when it cannot be used, never quietly replaced by them.
#include <gtest/gtest.h>

#include "account/client.h"
#include "account/service_settings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scripted_server.h"
#include "support/temp.h"

namespace sf::account {
namespace {

// The first read makes the file and the second parses it. A failed second read would give "?",
// which cannot pass for the empty base.
TEST(serviceSettings, aMissingFileIsMadeWithTheLocalServiceAsDefault) {
  test::tempDir data;
  auto base = readServiceSetting(data.path());
  ASSERT_TRUE(base) << base.error().message;
  EXPECT_EQ(*base, "");
  EXPECT_EQ(test::readAll(data / "settings.json"), "{\n  \"accountService\": \"\"\n}\n");
  EXPECT_EQ(readServiceSetting(data.path()).value_or("?"), "") << "and reads back the same";
}

TEST(serviceSettings, whatTheFileMaySay) {
  struct settingCase {
    std::string text;
    std::string base;     // when usable
    std::string message;  // otherwise: the message after the file's name
  } cases[] = {
      {R"({"accountService": "https://accounts.shop.example/"})", "https://accounts.shop.example/", ""},
      {R"({"accountService": "https://accounts.shop.example:8443"})", "https://accounts.shop.example:8443/", ""},
      {R"({"accountService": "http://127.0.0.1:9000"})", "http://127.0.0.1:9000/", ""},
      {R"({"accountService": "http://localhost:9000/"})", "http://localhost:9000/", ""},
      {"{}", "", ""},
      {R"({"accountService": "http://192.168.1.5:8790/"})", "",
       " 中的账号服务地址必须以 https:// 开头（本机地址除外）：http://192.168.1.5:8790/"},
      {R"({"accountService": "ftp://shop/"})", "", " 中的账号服务地址无效：ftp://shop/"},
      {R"({"accountService": "", "theme": "dark"})", "", " 中有未知的设置项“theme”"},
      {R"({"accountService": 8790})", "", " 中的 accountService 应是文字（网址，或留空使用本机账号服务）"},
      {"accountService = https://shop/", "", " 不是有效的 JSON 对象，请改正或删除它"},
      {"[\"https://shop/\"]", "", " 不是有效的 JSON 对象，请改正或删除它"},
      {"", "", " 不是有效的 JSON 对象，请改正或删除它"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::tempDir data;
    test::writeAll(data / "settings.json", c.text);
    auto base = readServiceSetting(data.path());
    if (c.message.empty()) {
      ASSERT_TRUE(base) << base.error().message;
      EXPECT_EQ(*base, c.base);
    } else {
      ASSERT_FALSE(base);
      // The whole text is compared: a fixed start, the file's full path, then the row's own
      // ending.
      EXPECT_EQ(base.error().message, "设置文件 " + platform::fromPath(data / "settings.json") + c.message);
    }
    EXPECT_EQ(test::readAll(data / "settings.json"), c.text) << "the user's file is never rewritten";
  }
}

// applyServiceSetting reports nothing here; the bad setting shows only when a request is made, as
// that request's error.
TEST(serviceSettings, anUnusableFileFailsEveryRequestWithItsMessage) {
  test::tempDir data;
  test::writeAll(data / "settings.json", R"({"accountService": "http://192.168.1.5:8790/"})");
  applyServiceSetting(data.path());
  auto r = call("login", "", nlohmann::json{{"user", "a"}, {"password", "b"}});
  // The settings outlive the test, and a failing ASSERT returns at once, so they are reset before
  // the first check.
  resetSettings();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("设置文件 ")) << r.error().message;
  EXPECT_NE(r.error().message.find("settings.json"), std::string::npos);
}

// The port was just released, so the connection is refused and no real service is needed. The url
// is written without a final slash, but the message must end with one: it shows the address as the
// client uses it, not as the file spells it.
TEST(serviceSettings, aServiceThatDoesNotAnswerIsNamedInTheMessage) {
  test::tempDir data;
  auto url = "http://127.0.0.1:" + std::to_string(test::closedPort());
  test::writeAll(data / "settings.json", R"({"accountService": ")" + url + R"("})");
  applyServiceSetting(data.path());
  auto r = call("login", "", nlohmann::json{{"user", "a"}, {"password", "b"}});
  resetSettings();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("无法连接账号服务，请检查网络、系统时间与根证书：")) << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with("（地址：" + url + "/）")) << r.error().message;
}

}  // namespace
}  // namespace sf::account
