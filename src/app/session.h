// Signing in and out: the account session of the app record, kept across runs in "session.dat" (protected
// for the current user where the system can), and the form actions "login", "recover", "logout",
// "rotate" and "ack".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/posted.h"
#include "base/error.h"

namespace sf::app {

inline constexpr std::string_view kSessionFile = "session.dat";

// A request with the signed-in ticket's token. A 401 from the service signs the user out locally before
// the error is returned.
Result<nlohmann::json> auth(app& a, std::string_view path, const std::optional<nlohmann::json>& body = std::nullopt);

// act "login" (extra unused) or "recover" (extra = the recovery code, password = the new password). On
// success the user is signed in, a recovery code the service issued waits in secretNote, and the session
// is saved when it can be protected.
Result<void> signin(app& a, std::string_view act, std::string_view user, std::string_view password,
                    std::string_view extra);

// Makes a ticket current and opens its account's workspace; on failure nothing changes.
Result<void> attach(app& a, std::string_view user, std::string_view token, std::int64_t expires);

// Resumes the session saved by an earlier run, if the service still accepts it. Never fails; a session
// that cannot be checked now (no network) stays on disk for the next start.
void restoreLogin(app& a);

// Steps of restoreLogin after the file was read: asks the service whether the saved ticket still holds
// and attaches it. A 401 or an answer for another user spelling signs out; other failures keep the file.
void resume(app& a, const account::ticket& saved);

// Signs out locally: forgets ticket, workspace, monitor cache and recovery code; removes "session.dat".
void clear(app& a);

// The form actions as the dispatcher calls them.
actionResult loginAction(app& a, const posted& form);
actionResult recoverAction(app& a, const posted& form);
actionResult logoutAction(app& a, const posted& form);
actionResult rotateAction(app& a, const posted& form);
actionResult ackAction(app& a, const posted& form);

}  // namespace sf::app
