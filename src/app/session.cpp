#include "app/session.h"

#include "account/client.h"
#include "base/clock.h"
#include "base/escape.h"
#include "base/ids.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "store/files.h"
#include "store/values.h"
#include "store/workspace.h"

namespace sf::app {

namespace {

using json = nlohmann::json;

// A protected ticket is a few hundred bytes; anything much larger is not ours.
constexpr std::uint64_t kSessionFileLimit = 65'536;

std::filesystem::path sessionPath(const app& a) { return a.base / platform::toPath(kSessionFile); }

// The record's own sign-out hook when it has one (tests replace it), else ours.
void signOut(app& a) {
  if (a.clear)
    a.clear(a);
  else
    clear(a);
}

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Leading and trailing Unicode white space removed.
std::string trimSpace(std::string_view s) {
  std::size_t begin = 0, end = 0, pos = 0;
  bool seen = false;
  while (pos < s.size()) {
    auto d = base::decodeRune(s.substr(pos));
    bool space = d.valid && isSpaceRune(d.rune);
    if (!space) {
      if (!seen) begin = pos;
      seen = true;
      end = pos + d.size;
    }
    pos += d.size;
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string backTo(const posted& form) {
  return "/?page=" + base::queryEscape(form.field("page")) + "&id=" + base::queryEscape(form.field("id"));
}

// Keeps the ticket for the next start; without protection it is not kept at all.
void saveSession(const app& a) {
  json t = {{"User", a.t.User}, {"Token", a.t.Token}, {"Expires", a.t.Expires}};
  auto sealed = platform::protect(t.dump(-1, ' ', false, json::error_handler_t::replace), true);
  if (!sealed) return;
  (void)store::atomic(sessionPath(a), *sealed);
}

actionResult signinAction(app& a, const posted& form, std::string_view act) {
  if (!a.t.Token.empty()) return {"/", Error{"请先退出当前账号"}};
  auto done = signin(a, act, trimSpace(form.field("user")), form.field("password"), trimSpace(form.field("extra")));
  if (!done) return {"/", done.error()};
  return {"/", std::nullopt};
}

}  // namespace

Result<json> auth(app& a, std::string_view path, const std::optional<json>& body) {
  auto answer = account::call(path, a.t.Token, body);
  if (!answer && account::isApiError(answer.error(), 401)) signOut(a);
  return answer;
}

Result<void> signin(app& a, std::string_view act, std::string_view user, std::string_view password,
                    std::string_view extra) {
  if (act != "login" && act != "recover") return fail("登录方式无效");
  json body = {{"user", user}, {"password", password}};
  if (act == "recover") body["recovery"] = extra;
  auto answer = TRY(account::call(act, "", body));
  auto expires = static_cast<std::int64_t>(store::val(store::at(answer, "expires")));
  TRY(attach(a, store::str(store::at(answer, "user")), store::str(store::at(answer, "token")), expires));
  a.secretNote = store::str(store::at(answer, "recovery"));
  saveSession(a);
  return {};
}

Result<void> attach(app& a, std::string_view user, std::string_view token, std::int64_t expires) {
  if (user.empty() || token.empty() || base::unixNow() >= expires) return fail("账号会话无效，请重新登录");
  auto ws = TRY(store::openWorkspace(store::accountRoot(a.base, user)));
  a.t = {std::string(user), std::string(token), expires};
  a.work = std::move(ws);
  a.monitor.reset();
  a.updated = {};
  return {};
}

void restoreLogin(app& a) {
  auto stored = platform::readFile(sessionPath(a), kSessionFileLimit);
  if (!stored || stored->empty()) return;
  auto plain = platform::protect(*stored, false);
  if (!plain) return;  // another user's file, or no protection here: leave it alone

  auto t = json::parse(*plain, nullptr, false);
  if (t.is_discarded() || !t.is_object()) return signOut(a);
  account::ticket saved{store::str(store::at(t, "User")), store::str(store::at(t, "Token")),
                        store::num(store::at(t, "Expires"))};
  if (saved.Expires <= base::unixNow()) return signOut(a);
  resume(a, saved);
}

void resume(app& a, const account::ticket& saved) {
  auto answer = account::call("session", saved.Token);
  if (!answer) {
    if (account::isApiError(answer.error(), 401)) signOut(a);
    return;  // no network or a service fault: try again at the next start
  }
  if (store::str(store::at(*answer, "user")) != saved.User) return signOut(a);
  auto expires = static_cast<std::int64_t>(store::val(store::at(*answer, "expires")));
  (void)attach(a, saved.User, saved.Token, expires);
}

void clear(app& a) {
  a.t = {};
  a.work.reset();
  a.monitor.reset();
  a.updated = {};
  a.secretNote.clear();
  (void)platform::removeFile(sessionPath(a));
}

actionResult loginAction(app& a, const posted& form) { return signinAction(a, form, "login"); }

actionResult recoverAction(app& a, const posted& form) { return signinAction(a, form, "recover"); }

actionResult logoutAction(app& a, const posted& form) {
  (void)auth(a, "logout", json::object());
  signOut(a);
  a.csrf = base::uid();
  return {"/", std::nullopt};
}

actionResult rotateAction(app& a, const posted& form) {
  auto target = backTo(form);
  if (form.field("confirm") != "yes") return {target, Error{"请先确认更换恢复码"}};
  auto answer = auth(a, "recovery/rotate", json::object());
  if (!answer) return {target, answer.error()};
  a.secretNote = store::str(store::at(*answer, "recovery"));
  return {target, std::nullopt};
}

actionResult ackAction(app& a, const posted& form) {
  a.secretNote.clear();
  return {backTo(form), std::nullopt};
}

}  // namespace sf::app
