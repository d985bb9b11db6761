#include "account/session.h"

#include "account/client.h"
#include "doc/json.h"
#include "doc/values.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "store/sweep.h"

namespace sf::account {

namespace {

using json = nlohmann::json;

// A protected ticket is a few hundred bytes; anything much larger is not ours.
constexpr std::uint64_t kSessionFileLimit = 65'536;

std::filesystem::path sessionPath(const session& s) {
  return s.base / platform::toPath(kSessionFile);
}

// Keeps the ticket for the next start; without protection it is not kept at all.
void saveSession(const session& s) {
  json t = {{"User", s.t.User}, {"Token", s.t.Token}, {"Expires", s.t.Expires}};
  auto text = doc::dumpJson(t);
  if (!text) return;
  auto sealed = platform::protect(*text, true);
  if (!sealed) return;
  (void)platform::writeFileAtomic(sessionPath(s), *sealed);
}

// The answer of a sign-in, a recovery or the first account: the session it starts.
Result<void> signedIn(session& s, const json& answer) {
  auto issued = ticketOf(answer);
  TRY(attach(s, issued.User, issued.Token, issued.Expires));
  s.secretNote = doc::str(doc::at(answer, "recovery"));
  saveSession(s);
  return {};
}

}  // namespace

void session::signOut() {
  clear(*this);
}

Result<json> auth(session& s, std::string_view path, const std::optional<json>& body) {
  auto answer = call(path, s.t.Token, body);
  if (!answer && isApiError(answer.error(), 401)) s.signOut();
  return answer;
}

ticket ticketOf(const json& answer) {
  // Through num, a time beyond the 64-bit range is held at its end instead of overflowing the conversion.
  auto expires = doc::num(doc::val(doc::at(answer, "expires")));
  return {doc::str(doc::at(answer, "user")), doc::str(doc::at(answer, "token")), expires};
}

Result<void> signin(session& s, std::string_view act, std::string_view user, std::string_view password,
                    std::string_view extra) {
  if (act != "login" && act != "recover") return fail("登录方式无效");
  json body = {{"user", user}, {"password", password}};
  if (act == "recover") body["recovery"] = extra;
  return signedIn(s, TRY(call(act, "", body)));
}

Result<bool> firstAccountOpen() {
  if (!serviceIsLocal()) return false;
  auto answer = call("setup", "");
  if (!answer) {
    if (isApiError(answer.error(), 404)) return false;
    return std::unexpected(answer.error());
  }
  return doc::at(*answer, "open") == json(true);
}

Result<void> createFirstAccount(session& s, std::string_view user, std::string_view password) {
  auto answer = call("setup", "", json{{"user", user}, {"password", password}});
  if (!answer && isApiError(answer.error(), 404)) return fail("账号服务已有账号或不在本机，请直接登录");
  return signedIn(s, TRY(std::move(answer)));
}

Result<void> attach(session& s, std::string_view user, std::string_view token, std::int64_t expires) {
  if (user.empty() || token.empty() || platform::unixNow() >= expires) return fail("账号会话无效，请重新登录");
  auto ws = TRY(store::openWorkspace(store::accountRoot(s.base, user)));
  store::sweep(ws, s.base);
  s.t = {std::string(user), std::string(token), expires};
  s.work = std::move(ws);
  s.monitor.reset();
  s.updated = {};
  return {};
}

void restoreLogin(session& s) {
  auto stored = platform::readFile(sessionPath(s), kSessionFileLimit);
  if (!stored || stored->empty()) return;
  auto plain = platform::protect(*stored, false);
  if (!plain) return;  // another user's file, or no protection here: leave it alone

  auto t = doc::parseJson(*plain);
  if (!t || !t->is_object()) return s.signOut();
  ticket saved{doc::str(doc::at(*t, "User")), doc::str(doc::at(*t, "Token")), doc::num(doc::at(*t, "Expires"))};
  if (saved.Expires <= platform::unixNow()) return s.signOut();
  resume(s, saved);
}

void resume(session& s, const ticket& saved) {
  auto answer = call("session", saved.Token);
  if (!answer) {
    if (isApiError(answer.error(), 401)) s.signOut();
    return;  // no network or a service fault: try again at the next start
  }
  auto held = ticketOf(*answer);
  if (held.User != saved.User) return s.signOut();
  (void)attach(s, saved.User, saved.Token, held.Expires);
}

void clear(session& s) {
  s.t = {};
  s.work.reset();
  s.monitor.reset();
  s.updated = {};
  s.secretNote.clear();
  (void)platform::removeFile(sessionPath(s));
}

}  // namespace sf::account
