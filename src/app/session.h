// The sign-in form actions "login", "recover", "logout", "rotate" and "ack". The session itself (ticket,
// workspace, "session.dat") is the account's: account/session.h.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "account/session.h"
#include "app/app.h"
#include "app/posted.h"
#include "base/error.h"

namespace sf::app {

using account::kSessionFile;

// The account session's operations, for the application record.
inline Result<nlohmann::json> auth(app& a, std::string_view path,
                                   const std::optional<nlohmann::json>& body = std::nullopt) {
  return account::auth(a, path, body);
}
inline Result<void> signin(app& a, std::string_view act, std::string_view user, std::string_view password,
                           std::string_view extra) {
  return account::signin(a, act, user, password, extra);
}
inline Result<void> attach(app& a, std::string_view user, std::string_view token, std::int64_t expires) {
  return account::attach(a, user, token, expires);
}
inline void restoreLogin(app& a) {
  account::restoreLogin(a);
}
inline void resume(app& a, const account::ticket& saved) {
  account::resume(a, saved);
}
// Signs out locally (the record's default sign-out hook).
inline void clear(app& a) {
  account::clear(a);
}

// The form actions as the dispatcher calls them.
actionResult loginAction(app& a, const posted& form);
actionResult recoverAction(app& a, const posted& form);
// The first account of this machine's service, made from the sign-in page (password typed twice).
actionResult setupAction(app& a, const posted& form);
actionResult logoutAction(app& a, const posted& form);
actionResult rotateAction(app& a, const posted& form);
actionResult ackAction(app& a, const posted& form);

}  // namespace sf::app
