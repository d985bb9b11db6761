/*
 * Carries out the account forms. Each action returns a redirect target and, when refused, an error
 * that the router turns into the next page's notice. Login and recovery share signinAction and
 * differ only in the action name passed on, while rotateAction and ackAction return to the page
 * named in the form.
 */
#include "app/session.h"

#include "account/session.h"
#include "base/escape.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "platform/ids.h"

namespace sf::app {

namespace {

using json = nlohmann::json;

std::string backTo(const posted& form) {
  return "/?page=" + base::queryEscape(form.field("page")) + "&id=" + base::queryEscape(form.field("id"));
}

actionResult signinAction(app& a, const posted& form, std::string_view act) {
  if (!a.t.Token.empty()) return {"/", Error{"请先退出当前账号"}};
  // User and extra are trimmed of stray spaces; the password is passed exactly as typed.
  auto done = account::signin(a, act, std::string(base::trimSpace(form.field("user"))), form.field("password"),
                              std::string(base::trimSpace(form.field("extra"))));
  if (!done) return {"/", done.error()};
  return {"/", std::nullopt};
}

}  // namespace

actionResult loginAction(app& a, const posted& form) {
  return signinAction(a, form, "login");
}

actionResult recoverAction(app& a, const posted& form) {
  return signinAction(a, form, "recover");
}

actionResult setupAction(app& a, const posted& form) {
  if (!a.t.Token.empty()) return {"/", Error{"请先退出当前账号"}};
  if (form.field("password") != form.field("password2")) return {"/", Error{"两次输入的密码不一致"}};
  auto done = account::createFirstAccount(a, base::trimSpace(form.field("user")), form.field("password"));
  if (!done) return {"/", done.error()};
  return {"/", std::nullopt};
}

actionResult logoutAction(app& a, const posted& form) {
  (void)account::auth(a, "logout", json::object());
  // The service's answer is ignored above, so signing out here goes ahead even when that call
  // fails.
  a.signOut();
  // Forms on pages rendered before the sign-out now fail the router's token check.
  a.csrf = platform::uid();
  return {"/", std::nullopt};
}

actionResult rotateAction(app& a, const posted& form) {
  auto target = backTo(form);
  if (form.field("confirm") != "yes") return {target, Error{"请先确认更换恢复码"}};
  auto answer = account::auth(a, "recovery/rotate", json::object());
  if (!answer) return {target, answer.error()};
  // Unlike the notice, rendering a page does not clear this; ackAction does, once the user
  // confirms.
  a.secretNote = doc::str(doc::at(*answer, "recovery"));
  return {target, std::nullopt};
}

actionResult ackAction(app& a, const posted& form) {
  a.secretNote.clear();
  return {backTo(form), std::nullopt};
}

}  // namespace sf::app
