// Binding a Bambu account by phone and SMS code against the real service: the code is read from the
// outbox file the service delivers it to, as the phone's owner would read the SMS.
#include "service/bambu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "service_fixture.h"

namespace sf::service {
namespace {

using json = nlohmann::json;

constexpr const char* kAlicePhone = "13800138000";
constexpr const char* kBobPhone = "15900159000";

struct delivery {
  std::string time, phone, code;
};

std::vector<delivery> outbox(const test::liveService& s) {
  std::vector<delivery> out;
  auto path = s.dir / "service" / std::string(kOutboxFile);
  if (!std::filesystem::exists(path)) return out;
  std::istringstream in(test::readAll(path));
  std::string line;
  while (std::getline(in, line)) {
    delivery d;
    std::istringstream fields(line);
    std::getline(fields, d.time, '\t');
    std::getline(fields, d.phone, '\t');
    std::getline(fields, d.code, '\t');
    out.push_back(d);
  }
  return out;
}

// Requests a code and returns it as delivered.
std::string requestCode(test::liveService& s, const std::string& token, const std::string& phone) {
  auto r = account::call("bambu/code", token, json{{"account", phone}});
  EXPECT_TRUE(r) << r.error().message;
  auto lines = outbox(s);
  if (lines.empty()) return {};
  EXPECT_EQ(lines.back().phone, phone);
  return lines.back().code;
}

Result<json> bindWith(const std::string& token, const std::string& phone, const std::string& code) {
  return account::call("bambu/bind", token, json{{"account", phone}, {"code", code}});
}

std::string otherCode(const std::string& code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06d", (std::stoi(code) + 1) % 1'000'000);
  return buf;
}

bool authenticated(const std::string& token) {
  auto st = account::call("status", token);
  EXPECT_TRUE(st);
  return st && (*st)["authenticated"] == true && (*st)["live"] == true;
}

TEST(serviceBambu, bindsOnlyWithTheUsersOwnFreshCode) {
  enum class codeOf { alice, bob, none };
  struct bindCase {
    const char* what;
    std::int64_t wait;    // seconds between sending and binding
    int wrongFirst;       // wrong codes typed before the final attempt
    codeOf code;          // whose delivered code the final attempt uses
    const char* phone;    // the number the final attempt gives
    const char* refusal;  // nullptr: the binding succeeds
  };
  const bindCase cases[] = {
      {"right code", 0, 0, codeOf::alice, kAlicePhone, nullptr},
      {"right code in the last second", 299, 0, codeOf::alice, kAlicePhone, nullptr},
      {"expired code", 300, 0, codeOf::alice, kAlicePhone, "验证码已过期，请重新获取"},
      {"right code on the fifth try", 0, 4, codeOf::alice, kAlicePhone, nullptr},
      {"five wrong codes use the code up", 0, 5, codeOf::alice, kAlicePhone, "请先获取验证码"},
      {"another user's code", 0, 0, codeOf::bob, kAlicePhone, "验证码错误，还可尝试 4 次"},
      {"another user's code and number", 0, 0, codeOf::bob, kBobPhone, "手机号与获取验证码时的号码不一致"},
      {"another user's code without an own one", 0, 0, codeOf::none, kBobPhone, "请先获取验证码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::liveService s;
    auto alice = s.signedIn("alice"), bob = s.signedIn("bob");
    std::string alicesCode = c.code == codeOf::none ? std::string() : requestCode(s, alice, kAlicePhone);
    s.clock += c.wait;
    auto bobsCode = requestCode(s, bob, kBobPhone);
    for (int i = 1; i <= c.wrongFirst; ++i) {
      auto wrong = bindWith(alice, kAlicePhone, otherCode(alicesCode));
      ASSERT_FALSE(wrong);
      if (i < 5) {
        EXPECT_EQ(wrong.error().code, 400);
        EXPECT_EQ(wrong.error().message, "验证码错误，还可尝试 " + std::to_string(5 - i) + " 次");
      } else {
        EXPECT_EQ(wrong.error().code, 429);
        EXPECT_EQ(wrong.error().message, "验证码错误次数过多，请重新获取");
      }
    }
    auto r = bindWith(alice, c.phone, c.code == codeOf::alice ? alicesCode : bobsCode);
    if (!c.refusal) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, (json{{"ok", true}, {"authenticated", true}}));
      EXPECT_TRUE(authenticated(alice));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.refusal);
      EXPECT_NE(r.error().code, 401) << "a refused code must not sign the workbench out";
      EXPECT_FALSE(authenticated(alice));
    }
    // Whatever Alice tried, Bob's code is still his.
    ASSERT_TRUE(bindWith(bob, kBobPhone, bobsCode));
    EXPECT_TRUE(authenticated(bob));
  }
}

TEST(serviceBambu, refusesMalformedRequestsAndUnbinds) {
  test::liveService s;
  auto alice = s.signedIn("alice");
  struct malformed {
    const char* path;
    json body;
    const char* message;
  };
  const malformed cases[] = {
      {"bambu/code", json{{"account", "+8613800138000"}}, "请填写中国大陆手机号"},
      {"bambu/code", json{{"account", "12800138000"}}, "请填写中国大陆手机号"},
      {"bambu/code", json{{"account", 13800138000LL}}, "请填写中国大陆手机号"},
      {"bambu/bind", json{{"account", kAlicePhone}, {"code", "123456"}}, "请先获取验证码"},
  };
  for (const auto& c : cases) {
    auto r = account::call(c.path, alice, c.body);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code, 400);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(outbox(s).empty()) << "nothing was delivered";

  auto code = requestCode(s, alice, kAlicePhone);
  for (const char* bad : {"12 456", "１２３４５６", "123", ""}) {
    auto r = bindWith(alice, kAlicePhone, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "请填写收到的验证码");
  }
  ASSERT_TRUE(bindWith(alice, kAlicePhone, code)) << "malformed codes cost no tries";
  auto st = account::call("status", alice);
  ASSERT_TRUE(st);
  EXPECT_NE((*st)["notice"].get<std::string>().find("138****8000"), std::string::npos) << (*st)["notice"];

  auto un = account::call("bambu/unbind", alice, json::object());
  ASSERT_TRUE(un);
  EXPECT_EQ(*un, (json{{"ok", true}}));
  EXPECT_FALSE(authenticated(alice));
  EXPECT_TRUE(account::call("bambu/unbind", alice, json::object())) << "unbinding twice is no error";

  // Every binding endpoint needs a signed-in user.
  for (const char* path : {"bambu/code", "bambu/bind", "bambu/unbind"}) {
    auto r = account::call(path, "not-a-token", json{{"account", kAlicePhone}, {"code", code}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 401) << path;
  }
}

TEST(serviceBambu, codesGoOnlyToTheOwnerOnlyOutboxOncePerMinute) {
  test::liveService s;
  auto alice = s.signedIn("alice");
  // An outbox someone left readable is made owner-only again before a code goes in.
  auto path = s.dir / "service" / std::string(kOutboxFile);
  test::writeAll(path, "");
#ifndef _WIN32  // file modes; on Windows the profile's inherited ACL keeps the file the owner's
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
#endif

  auto first = requestCode(s, alice, kAlicePhone);
  EXPECT_EQ(first.size(), 6u);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  s.clock += 59;
  auto again = account::call("bambu/code", alice, json{{"account", kAlicePhone}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, 429);
  EXPECT_EQ(again.error().message, "验证码发送过于频繁，请 1 秒后再试");
  EXPECT_EQ(outbox(s).size(), 1u);

  s.clock += 1;
  auto second = requestCode(s, alice, kAlicePhone);
  ASSERT_EQ(outbox(s).size(), 2u);
  if (second != first) {
    auto old = bindWith(alice, kAlicePhone, first);
    ASSERT_FALSE(old) << "a new code replaces the old one";
    EXPECT_EQ(old.error().message, "验证码错误，还可尝试 4 次");
  }

  // The database keeps no code in clear: only the outbox has it.
  auto db = test::readAll(s.dir / "service" / "accounts.sqlite");
  EXPECT_EQ(db.find(second), std::string::npos);
  ASSERT_TRUE(bindWith(alice, kAlicePhone, second));
}

// Hostile input: five wrong codes used to delete the code with the time it was sent, so the next code came
// at once and one account guessed without pause. The sending time survives the lockout.
TEST(serviceBambu, aCodeUsedUpByWrongTriesDoesNotBringTheNextOneSooner) {
  test::liveService s;
  auto alice = s.signedIn("alice");
  auto code = requestCode(s, alice, kAlicePhone);
  for (int i = 0; i < kCodeTries; ++i) ASSERT_FALSE(bindWith(alice, kAlicePhone, otherCode(code)));
  auto again = account::call("bambu/code", alice, json{{"account", kAlicePhone}});
  ASSERT_FALSE(again) << "granted at once";
  EXPECT_EQ(again.error().code, 429);
  EXPECT_EQ(again.error().message, "验证码发送过于频繁，请 60 秒后再试");
  // Nor to another phone.
  auto other = account::call("bambu/code", alice, json{{"account", kBobPhone}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "验证码发送过于频繁，请 60 秒后再试");
  EXPECT_EQ(outbox(s).size(), 1u);
  s.clock += kCodeInterval;
  EXPECT_FALSE(requestCode(s, alice, kAlicePhone).empty());
}

// Lockouts escalate: after the third within an hour no code for an hour; other users are not affected.
TEST(serviceBambu, threeLockoutsWithinAnHourStopCodesForAnHour) {
  test::liveService s;
  auto alice = s.signedIn("alice"), bob = s.signedIn("bob");
  for (int lockout = 1; lockout <= kLockoutsPerHour; ++lockout) {
    SCOPED_TRACE(lockout);
    auto code = requestCode(s, alice, kAlicePhone);
    ASSERT_FALSE(code.empty());
    Result<json> last = json();
    for (int i = 0; i < kCodeTries; ++i) last = bindWith(alice, kAlicePhone, otherCode(code));
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().code, 429);
    EXPECT_EQ(last.error().message,
              lockout < kLockoutsPerHour ? "验证码错误次数过多，请重新获取" : "验证码错误次数过多，请 60 分钟后再试");
    s.clock += kCodeInterval;
  }
  auto refused = account::call("bambu/code", alice, json{{"account", kAlicePhone}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 429);
  EXPECT_EQ(refused.error().message, "验证码错误次数过多，请 59 分钟后再试");
  EXPECT_FALSE(requestCode(s, bob, kBobPhone).empty()) << "only the guessing account waits";

  s.clock += kLockoutPause - kCodeInterval - 1;
  refused = account::call("bambu/code", alice, json{{"account", kAlicePhone}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "验证码错误次数过多，请 1 分钟后再试");
  s.clock += 1;
  auto code = requestCode(s, alice, kAlicePhone);
  ASSERT_FALSE(code.empty());
  ASSERT_TRUE(bindWith(alice, kAlicePhone, code)) << "the right code still binds";
}

// The outbox is bounded: past its limit only the latest lines are kept, each whole.
TEST(serviceBambu, theOutboxKeepsOnlyItsLatestLines) {
  test::liveService s;
  auto path = s.dir / "service" / std::string(kOutboxFile);
  std::string old;
  for (int i = 0; old.size() <= kOutboxLimit; ++i)
    old += "2026-01-01 00:00:00\t13900000000\t" + std::to_string(100000 + i) + "\n";
  test::writeAll(path, old);
  auto alice = s.signedIn("alice");
  auto code = requestCode(s, alice, kAlicePhone);
  ASSERT_EQ(code.size(), 6u);
  auto kept = test::readAll(path);
  EXPECT_LE(kept.size(), kOutboxLimit / 2 + 64);
  EXPECT_TRUE(kept.starts_with("2026-01-01 00:00:00\t13900000000\t")) << "a whole first line";
  auto lines = outbox(s);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines.back().phone, kAlicePhone);
  for (const auto& l : lines) EXPECT_EQ(l.code.size(), 6u);
  ASSERT_TRUE(bindWith(alice, kAlicePhone, code));
}

}  // namespace
}  // namespace sf::service
