// Errors are values: a failure carries the message the user sees (Chinese for anything user-facing) and an
// optional code (an HTTP status, a system error number). No exception crosses a module boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace sf {

struct Error {
  std::string message;
  int code = 0;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code});
}

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

}  // namespace sf

// TRY(expr): evaluates a Result; on failure returns its error from the enclosing function, otherwise yields
// the value (nothing for Result<void>).
#define TRY(...)                                                           \
  ({                                                                       \
    auto&& sfTryResult_ = (__VA_ARGS__);                                   \
    if (!sfTryResult_) return ::sf::fail(std::move(sfTryResult_.error())); \
    std::move(sfTryResult_).value();                                       \
  })
