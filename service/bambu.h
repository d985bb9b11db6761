// Binding a Bambu Lab account to a workbench account by phone number and SMS code. The local service
// sends no SMS: a code is "delivered" by appending one line (time, phone, code) to an owner-only outbox
// file in the data folder, which is the only place the code appears in clear; the database keeps a
// salted digest. A code lives five minutes, allows five tries and replaces any earlier code of the user;
// a user may ask for a new code once a minute.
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
  serviceContext& c_;
};

}  // namespace sf::service
