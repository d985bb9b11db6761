// The signed-in session as the account service issued it.
#pragma once

#include <cstdint>
#include <string>

namespace sf::account {

struct ticket {
  std::string User;
  std::string Token;
  std::int64_t Expires = 0;  // seconds since 1970-01-01 UTC
};

}  // namespace sf::account
