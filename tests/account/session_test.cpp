/*
 * Checks how the app signs in, keeps a session, takes it up again and signs out. Each session test
 * that needs a service points the account client at a scripted server, runs the form actions or
 * account calls on an app over a temporary folder, then looks at the ticket, the workspace, the
 * session file and the last request sent. The client's settings are shared by the whole process,
 * so the fake service sets them when it is built and resets them when it goes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "account/client.h"
#include "account/scripted_server.h"
#include "account/session.h"
#include "app/app.h"
#include "app/session.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "store/workspace.h"
#include "support/temp.h"

namespace sf::app {
namespace {

using json = nlohmann::json;
using test::reply;
using test::seenRequest;

// Found out by sealing a sample, not by platform, so the tests follow what the machine can really
// do.
bool protectionAvailable() {
  return platform::protect("probe", true).has_value();
}

// A scripted account service: every endpoint answers what the test sets.
struct fakeService {
  // Read by the server's thread without a lock, so change it only while no request is under way.
  // It stands before the server so that it is still alive until the server's destructor has joined
  // that thread.
  std::map<std::string, std::string> answers;  // target -> raw answer
  test::scriptedServer server{[this](const seenRequest& r) {
    auto it = answers.find(r.target);
    return it != answers.end() ? it->second : reply(404, R"({"error":"接口不存在"})");
  }};
  // Members are built before this body runs, so the server already has its port when base() is
  // asked for.
  fakeService() { account::configure(server.base(), std::chrono::seconds(10)); }
  ~fakeService() { account::resetSettings(); }

  // The session answer carries no token, unlike the other two: there the client already holds one
  // and only the name and expiry are confirmed.
  void signInAs(const std::string& user, std::int64_t expires, const std::string& recovery = "") {
    json a{{"user", user}, {"token", "tok-" + user}, {"expires", expires}};
    if (!recovery.empty()) a["recovery"] = recovery;
    answers["/desktop/v1/login"] = reply(200, a.dump());
    answers["/desktop/v1/recover"] = reply(200, a.dump());
    answers["/desktop/v1/session"] = reply(200, json{{"user", user}, {"expires", expires}}.dump());
  }
};

// The order of the members matters: they are destroyed in reverse, so the app goes first, then the
// service, and the folder both tests and app write to goes last.
struct fixture {
  test::tempDir tmp;
  fakeService service;
  std::unique_ptr<app> a = makeApp(tmp.path());
  std::int64_t later = platform::unixNow() + 3600;

  posted form(std::initializer_list<std::pair<std::string, std::string>> fields) {
    posted p;
    // A field given twice keeps both values, in order, since each name holds a list.
    for (const auto& [k, v] : fields) p.value[k].push_back(v);
    return p;
  }
  std::filesystem::path sessionFile() const { return tmp.path() / "session.dat"; }
};

// The name is typed as "alice" with blanks around it while the service answers "Alice", so the
// checks can tell which of the two ends up in the ticket and the workspace path.
TEST(session, signinAttachesTheAnswerAndOpensTheWorkspace) {
  fixture f;
  f.service.signInAs("Alice", f.later, "ABCD-EFGH");
  auto r = loginAction(*f.a, f.form({{"user", "  alice\t"}, {"password", " pw "}}));
  EXPECT_EQ(r.target, "/");
  ASSERT_FALSE(r.err) << r.err->message;
  EXPECT_EQ(f.a->t.User, "Alice") << "the service's spelling";
  EXPECT_EQ(f.a->t.Token, "tok-Alice");
  EXPECT_EQ(f.a->t.Expires, f.later);
  ASSERT_TRUE(f.a->work);
  EXPECT_EQ(f.a->work->home, store::accountRoot(f.tmp.path(), "Alice"));
  EXPECT_TRUE(platform::isFolder(f.a->work->dir));
  EXPECT_EQ(f.a->secretNote, "ABCD-EFGH");

  auto sent = json::parse(f.service.server.requests().back().body);
  EXPECT_EQ(sent, (json{{"user", "alice"}, {"password", " pw "}})) << "user trimmed, password as typed";

  if (protectionAvailable()) {
    auto stored = test::readAll(f.sessionFile());
    EXPECT_EQ(stored.find("tok-Alice"), std::string::npos) << "never in the clear";
  } else {
    EXPECT_FALSE(platform::pathExists(f.sessionFile())) << "without protection the session is not kept";
  }

  // A second sign-in while signed in is refused and changes nothing.
  auto again = loginAction(*f.a, f.form({{"user", "bob"}, {"password", "x"}}));
  // The service would accept this sign-in as well, so the refusal has to come from the app itself.
  ASSERT_TRUE(again.err);
  EXPECT_EQ(again.err->message, "请先退出当前账号");
  EXPECT_EQ(again.target, "/");
  EXPECT_EQ(f.a->t.User, "Alice");
}

// The rows lack the token, lack the user, have expired a second ago and lack the expiry. Each
// comes with status 200, so a good status alone must not sign the user in.
TEST(session, unusableSignInAnswersLeaveTheUserSignedOut) {
  fixture f;
  struct row {
    json answer;
    std::string message;
  };
  const row rows[] = {
      {json{{"user", "Alice"}, {"expires", f.later}}, "账号会话无效，请重新登录"},
      {json{{"token", "t"}, {"expires", f.later}}, "账号会话无效，请重新登录"},
      {json{{"user", "Alice"}, {"token", "t"}, {"expires", platform::unixNow() - 1}}, "账号会话无效，请重新登录"},
      {json{{"user", "Alice"}, {"token", "t"}}, "账号会话无效，请重新登录"},
  };
  for (const auto& r : rows) {
    // One app serves all rows, which works only while each row leaves it signed out; a row that
    // signed in would make the next fail with a different message.
    f.service.answers["/desktop/v1/login"] = reply(200, r.answer.dump());
    auto got = loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}}));
    ASSERT_TRUE(got.err) << r.answer.dump();
    EXPECT_EQ(got.err->message, r.message);
    EXPECT_FALSE(f.a->work);
    EXPECT_TRUE(f.a->t.Token.empty());
  }
  // With a 401 the user must see the service's own words instead of the general message for an
  // invalid session.
  f.service.answers["/desktop/v1/login"] = reply(401, R"({"error":"用户名或密码错误"})");
  auto wrong = loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}}));
  ASSERT_TRUE(wrong.err);
  EXPECT_EQ(wrong.err->message, "用户名或密码错误");

  auto bad = account::signin(*f.a, "register", "Alice", "pw", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "登录方式无效");
}

// The expiry as the answers give it: a real is cut to whole seconds and a time past the 64-bit range is
// held at its end (a fuzz find: the conversion overflowed).
TEST(session, ticketOfReadsTheExpiryWithoutOverflow) {
  EXPECT_EQ(account::ticketOf(json{{"user", "a"}, {"token", "t"}, {"expires", 1893456000.9}}).Expires, 1893456000);
  EXPECT_EQ(account::ticketOf(json{{"expires", 1e300}}).Expires, std::numeric_limits<std::int64_t>::max());
  // An expiry given as text is read as a number too, and held at the same upper end.
  EXPECT_EQ(account::ticketOf(json{{"expires", "1e30"}}).Expires, std::numeric_limits<std::int64_t>::max());
  // A negative time becomes 0, the same value as a missing one, which the rows above show is
  // refused at sign-in.
  EXPECT_EQ(account::ticketOf(json{{"expires", -5}}).Expires, 0);
  auto t = account::ticketOf(json{{"user", "Alice"}, {"token", "tk"}});
  EXPECT_EQ(t.User, "Alice");
  EXPECT_EQ(t.Token, "tk");
  EXPECT_EQ(t.Expires, 0);
}

// The form's "extra" field goes out as "recovery". Name and code are trimmed on the way, and the
// new code from the answer replaces the old one as the note to show.
TEST(session, recoverSendsTheCodeAndShowsTheNewOne) {
  fixture f;
  f.service.signInAs("Alice", f.later, "NEW2-CODE");
  auto r = recoverAction(*f.a, f.form({{"user", " Alice "}, {"extra", " OLD1-CODE "}, {"password", "new secret"}}));
  ASSERT_FALSE(r.err) << r.err->message;
  EXPECT_EQ(r.target, "/");
  EXPECT_EQ(json::parse(f.service.server.requests().back().body),
            (json{{"user", "Alice"}, {"password", "new secret"}, {"recovery", "OLD1-CODE"}}));
  EXPECT_EQ(f.service.server.requests().back().target, "/desktop/v1/recover");
  EXPECT_EQ(f.a->secretNote, "NEW2-CODE");
  // Acknowledging clears the note and leads back to the page named in the form; an empty id still
  // appears in the address.
  auto ack = ackAction(*f.a, f.form({{"page", "account"}, {"id", ""}}));
  EXPECT_FALSE(ack.err);
  EXPECT_EQ(ack.target, "/?page=account&id=");
  EXPECT_TRUE(f.a->secretNote.empty());
}

TEST(session, unauthorizedAnswerSignsOutThroughAuth) {
  fixture f;
  f.service.signInAs("Alice", f.later);
  ASSERT_FALSE(loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}})).err);
  // Written by hand so that the file exists even where protection is unavailable; otherwise its
  // absence later would prove nothing.
  test::writeAll(f.sessionFile(), "sealed");  // whatever was kept goes with the sign-out
  f.service.answers["/desktop/v1/status"] = reply(401, R"({"error":"登录已失效，请重新登录"})");
  auto got = account::auth(*f.a, "status");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "登录已失效，请重新登录");
  EXPECT_EQ(got.error().code, 401);
  EXPECT_FALSE(f.a->work);
  EXPECT_TRUE(f.a->t.Token.empty());
  EXPECT_FALSE(platform::pathExists(f.sessionFile()));
  // The ticket is already cleared by now, so the token is checked in the recorded request, whose
  // header names are lower-cased.
  EXPECT_EQ(f.service.server.requests().back().headers["authorization"], "Bearer tok-Alice");

  // Any other failure keeps the user signed in.
  ASSERT_FALSE(loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}})).err);
  // The sign-in above is needed because the 401 ended the session; a 500 must then leave the
  // workspace open.
  f.service.answers["/desktop/v1/status"] = reply(500, "{}");
  EXPECT_FALSE(account::auth(*f.a, "status"));
  EXPECT_TRUE(f.a->work);
}

TEST(session, logoutRotateAndAck) {
  fixture f;
  f.service.signInAs("Alice", f.later);
  ASSERT_FALSE(loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}})).err);

  // Without "confirm" the rotation is refused and the user returns to the same page, with the id
  // escaped: "x y" becomes "x+y".
  auto unconfirmed = rotateAction(*f.a, f.form({{"page", "account"}, {"id", "x y"}}));
  ASSERT_TRUE(unconfirmed.err);
  EXPECT_EQ(unconfirmed.err->message, "请先确认更换恢复码");
  EXPECT_EQ(unconfirmed.target, "/?page=account&id=x+y");

  f.service.answers["/desktop/v1/recovery/rotate"] = reply(200, R"({"recovery":"ROT8-CODE"})");
  auto rotated = rotateAction(*f.a, f.form({{"page", "account"}, {"confirm", "yes"}}));
  ASSERT_FALSE(rotated.err) << rotated.err->message;
  EXPECT_EQ(f.a->secretNote, "ROT8-CODE");
  EXPECT_EQ(f.service.server.requests().back().body, "{}");

  // Kept for comparison, since signing out must replace the form token with a new one.
  auto csrf = f.a->csrf;
  test::writeAll(f.sessionFile(), "sealed");
  f.service.answers["/desktop/v1/logout"] = reply(500, "oops");  // its outcome does not matter
  auto out = logoutAction(*f.a, f.form({{"page", "account"}}));
  EXPECT_FALSE(out.err);
  EXPECT_EQ(out.target, "/");
  EXPECT_EQ(f.service.server.requests().back().target, "/desktop/v1/logout");
  EXPECT_NE(f.a->csrf, csrf);
  EXPECT_EQ(f.a->csrf.size(), 36u);
  EXPECT_FALSE(f.a->work);
  // The code from the rotation was never acknowledged, so signing out has to clear it.
  EXPECT_TRUE(f.a->secretNote.empty());
  EXPECT_FALSE(platform::pathExists(f.sessionFile()));
}

// Four answers in turn: another spelling and a 401 end the session and remove the file, a 503
// leaves the user signed out but keeps the file, and a matching name opens the workspace.
TEST(session, resumeChecksTheSavedTicketWithTheService) {
  fixture f;
  // The ticket is passed in directly, so the file's content plays no part; "sealed" only marks
  // whether the file is still there.
  account::ticket saved{"Alice", "tok-Alice", f.later};

  f.service.answers["/desktop/v1/session"] = reply(200, json{{"user", "alice"}, {"expires", f.later}}.dump());
  test::writeAll(f.sessionFile(), "sealed");
  account::resume(*f.a, saved);
  EXPECT_FALSE(f.a->work) << "another spelling of the name ends the session";
  EXPECT_FALSE(platform::pathExists(f.sessionFile()));

  f.service.answers["/desktop/v1/session"] = reply(503, R"({"error":"维护中"})");
  test::writeAll(f.sessionFile(), "sealed");
  account::resume(*f.a, saved);
  EXPECT_FALSE(f.a->work);
  EXPECT_TRUE(platform::pathExists(f.sessionFile())) << "kept for the next start";

  // No new file is written here: this step removes the one the 503 left behind, so the order of
  // the steps matters.
  f.service.answers["/desktop/v1/session"] = reply(401, R"({"error":"登录已失效"})");
  account::resume(*f.a, saved);
  EXPECT_FALSE(platform::pathExists(f.sessionFile()));

  // The expiry lies 60 seconds after the saved one, so the check below can tell which of the two
  // was taken.
  f.service.answers["/desktop/v1/session"] = reply(200, json{{"user", "Alice"}, {"expires", f.later + 60}}.dump());
  account::resume(*f.a, saved);
  ASSERT_TRUE(f.a->work);
  EXPECT_EQ(f.a->t.Expires, f.later + 60) << "the service's expiry";
  EXPECT_EQ(f.service.server.requests().back().headers["authorization"], "Bearer tok-Alice");
}

TEST(session, restoreLoginAcrossRuns) {
  fixture f;
  f.service.signInAs("Alice", f.later);
  ASSERT_FALSE(loginAction(*f.a, f.form({{"user", "Alice"}, {"password", "pw"}})).err);

  // A second app over the same folder stands for the next start: it shares nothing with the first
  // but the files and the client's settings.
  auto next = makeApp(f.tmp.path());
  account::restoreLogin(*next);
  if (!protectionAvailable()) {
    EXPECT_FALSE(next->work) << "nothing was kept without protection";
    return;
  }
  ASSERT_TRUE(next->work);
  EXPECT_EQ(next->t.User, "Alice");
  EXPECT_EQ(next->t.Token, "tok-Alice");

  // Without the service the next start is signed out and the file stays.
  auto offline = makeApp(f.tmp.path());
  // Replaces the fixture's service address for the rest of the test; the fixture's destructor
  // resets the settings.
  account::configure("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/", std::chrono::seconds(5));
  account::restoreLogin(*offline);
  EXPECT_FALSE(offline->work);
  EXPECT_TRUE(platform::pathExists(f.sessionFile()));

  // A file that cannot be unprotected (another user's) is left alone.
  test::writeAll(f.sessionFile(), "not a protected blob");
  auto foreign = makeApp(f.tmp.path());
  account::restoreLogin(*foreign);
  EXPECT_FALSE(foreign->work);
  EXPECT_TRUE(platform::pathExists(f.sessionFile()));
}

// Empty input is refused on every platform, so it is checked first. After that Windows must seal
// and reopen the text, and elsewhere sealing must fail, which is the case protectionAvailable
// reports as false.
TEST(protection, roundTripOrRefusal) {
  auto empty = platform::protect("", true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "会话为空");
  auto sealed = platform::protect(R"({"Token":"secret"})", true);
#ifdef _WIN32
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed->find("secret"), std::string::npos);
  auto opened = platform::protect(*sealed, false);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, R"({"Token":"secret"})");
  auto tampered = *sealed;
  // XOR with a non-zero value is sure to change the byte, so this blob differs from the sealed one
  // and must not open.
  tampered[tampered.size() / 2] ^= 0x5A;
  EXPECT_FALSE(platform::protect(tampered, false));
#else
  EXPECT_FALSE(sealed) << "no protection service here";
#endif
}

}  // namespace
}  // namespace sf::app
