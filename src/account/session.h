// The workbench's account session: who is signed in, their open workspace, the printer monitor cache and a
// recovery code waiting to be shown once. It is kept across runs in "session.dat" in the data folder
// (protected for the current user where the system can). The application record is a session; every
// operation here runs under the application lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account/monitor.h"
#include "account/ticket.h"
#include "base/error.h"
#include "store/workspace.h"

namespace sf::account {

inline constexpr std::string_view kSessionFile = "session.dat";

struct session {
  virtual ~session() = default;

  std::filesystem::path base;  // data folder
  ticket t;
  std::optional<store::workspace> work;
  std::optional<monitorCache> monitor;
  std::chrono::system_clock::time_point updated{};  // last monitor fetch; zero: fetch at the next monitor page
  std::string secretNote;                           // recovery code to show once

  // Signing out locally; the application record adds its own steps (tests replace them).
  virtual void signOut();
};

// A request with the signed-in ticket's token. A 401 from the service signs the user out locally before
// the error is returned.
Result<nlohmann::json> auth(session& s, std::string_view path,
                            const std::optional<nlohmann::json>& body = std::nullopt);

// The ticket a "login", "recover" or "session" answer describes (empty texts and 0 where it has none).
ticket ticketOf(const nlohmann::json& answer);

// act "login" (extra unused) or "recover" (extra = the recovery code, password = the new password). On
// success the user is signed in, a recovery code the service issued waits in secretNote, and the session
// is saved when it can be protected.
Result<void> signin(session& s, std::string_view act, std::string_view user, std::string_view password,
                    std::string_view extra);

// Whether the service in use is this machine's own and still holds no account, so the sign-in page offers
// to create the first one. A service elsewhere is never asked; a service that cannot be reached fails.
Result<bool> firstAccountOpen();

// Creates the first account of this machine's service and signs it in, as a sign-in would; its recovery
// code waits in secretNote.
Result<void> createFirstAccount(session& s, std::string_view user, std::string_view password);

// Makes a ticket current and opens its account's workspace; on failure nothing changes.
Result<void> attach(session& s, std::string_view user, std::string_view token, std::int64_t expires);

// Resumes the session saved by an earlier run, if the service still accepts it. Never fails; a session
// that cannot be checked now (no network) stays on disk for the next start.
void restoreLogin(session& s);

// Steps of restoreLogin after the file was read: asks the service whether the saved ticket still holds
// and attaches it. A 401 or an answer for another user spelling signs out; other failures keep the file.
void resume(session& s, const ticket& saved);

// Signs out locally: forgets ticket, workspace, monitor cache and recovery code; removes "session.dat".
void clear(session& s);

}  // namespace sf::account
