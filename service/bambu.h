// Binding a Bambu Lab account to a workbench account by phone number and SMS code. The local service
// sends no SMS: a code is "delivered" by appending one line (time, phone, code) to an owner-only outbox
// file in the data folder, which is the only place the code appears in clear; the database keeps a
// salted digest. A code lives five minutes, allows five tries and replaces any earlier code of the user;
// a user may ask for a new code once a minute. The time each code was sent is kept per user and phone,
// apart from the code, so a code used up by wrong tries does not make the next one come sooner; a user
// whose codes were used up three times within an hour gets no code for an hour after the last of them.
// The outbox keeps only its latest lines (at most kOutboxLimit bytes before a line is added).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/context.h"

namespace sf::service {

inline constexpr std::string_view kOutboxFile = "bambu-sms-outbox.txt";
inline constexpr std::int64_t kCodeLife = 5 * 60;
inline constexpr int kCodeTries = 5;
inline constexpr std::int64_t kCodeInterval = 60;
inline constexpr int kLockoutsPerHour = 3;
inline constexpr std::int64_t kLockoutPause = 60 * 60;
inline constexpr std::uint64_t kOutboxLimit = 64 * 1024;

// A mainland China mobile number: "1", a digit 3 to 9, then nine digits.
bool isMobileNumber(std::string_view phone);
// "138****8000": what the service shows of a bound number.
std::string maskPhone(std::string_view phone);

// Failures carry an HTTP status (400, 404, 429, 500) and the Chinese message for the user.
class bindings {
 public:
  explicit bindings(serviceContext& c) : c_(c) {}
  static Result<void> createTables(serviceContext& c);

  Result<void> sendCode(std::int64_t user, std::string_view phone);
  Result<void> bind(std::int64_t user, std::string_view phone, std::string_view code);
  // Unbinding an account that is not bound succeeds.
  Result<void> unbind(std::int64_t user);
  // The bound phone number, "" when the user has no Bambu account bound.
  Result<std::string> boundPhone(std::int64_t user);
  // Binds without a code (the admin command; whoever runs it owns the database anyway).
  Result<void> bindDirectly(std::int64_t user, std::string_view phone);

 private:
  Result<void> deliver(std::string_view phone, std::string_view code);
  Result<void> dropCode(std::int64_t user);
  // Seconds until the user may ask for a code again, 0 when now; the message says why.
  Result<std::int64_t> codeWait(std::int64_t user, std::string& why);
  serviceContext& c_;
};

}  // namespace sf::service
