// The accounts of the local account service: users with Argon2id password and recovery-code hashes,
// and bearer sessions stored as SHA-256 of random tokens, all in one SQLite file. User names are unique
// ignoring letter case; answers carry the spelling stored at creation.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

struct sqlite3;

namespace sf::service {

enum class hashCost {
  interactive,  // libsodium's interactive limits: what a real installation uses
  minimal,      // the lowest limits libsodium accepts: for tests only
};

struct accountOptions {
  std::chrono::seconds sessionLife{std::chrono::hours(24 * 30)};
  hashCost cost = hashCost::interactive;
  std::function<std::int64_t()> now;  // Unix seconds; the system clock when empty
};

// A session as the service hands it out. `recovery` is set only when a new recovery code was issued.
struct issued {
  std::string user;
  std::string token;
  std::int64_t expires = 0;
  std::string recovery;
};

struct userInfo {
  std::string name;
  std::int64_t created = 0;
  int sessions = 0;  // live sessions
};

inline constexpr std::string_view kDatabaseFile = "accounts.sqlite";

// Failures carry an HTTP status in `code` (400, 401, 404, 409, 500) and a Chinese message.
class accounts {
 public:
  ~accounts();
  accounts(const accounts&) = delete;
  accounts& operator=(const accounts&) = delete;

  // Opens or creates the database in `dir` (created owner-only; the file is readable by the owner only).
  static Result<std::unique_ptr<accounts>> open(const std::filesystem::path& dir, accountOptions options = {});

  // Creates a user and returns the recovery code, which is shown once and kept only as a hash.
  Result<std::string> addUser(std::string_view name, std::string_view password);
  // Whether any account exists (a fresh service lets the first one be made from the sign-in page).
  Result<bool> hasUsers();
  // Creates the first account and signs it in, with its recovery code in the answer; refused with 404 once
  // any account exists, so two racing callers cannot both create one.
  Result<issued> addFirstUser(std::string_view name, std::string_view password);
  Result<std::vector<userInfo>> listUsers();
  // Removes the user and every session of it.
  Result<void> deleteUser(std::string_view name);

  // Unknown users cost the same time as known ones (a dummy hash is checked).
  Result<issued> login(std::string_view name, std::string_view password);
  // A valid recovery code sets the new password, replaces the code and signs in.
  Result<issued> recover(std::string_view name, std::string_view code, std::string_view newPassword);
  // The live session of a bearer token: user and expiry.
  Result<issued> session(std::string_view token);
  // The user (row id and stored name) of a live bearer token; 401 otherwise.
  Result<std::pair<std::int64_t, std::string>> identify(std::string_view token);
  Result<void> logout(std::string_view token);
  // A new recovery code for the token's user.
  Result<std::string> rotate(std::string_view token);

  // A stored name that the folded `name` matches, or "" (for throttling keys and tests).
  std::string foldName(std::string_view name) const;

 private:
  accounts() = default;
  std::int64_t now() const;
  Result<std::string> hash(std::string_view secret) const;
  bool verify(const std::string& stored, std::string_view secret) const;
  Result<issued> startSession(std::int64_t userId, const std::string& name);
  Result<std::pair<std::int64_t, std::string>> sessionUser(std::string_view token);

  sqlite3* db_ = nullptr;
  accountOptions options_;
  std::string dummy_;  // hash of a throw-away secret, verified for unknown users
  std::mutex mu_;      // one statement sequence at a time on the single connection
};

// A random recovery code: four groups of four characters from an alphabet without look-alikes.
std::string newRecoveryCode();
// A random password for users created without one.
std::string newPassword();

}  // namespace sf::service
