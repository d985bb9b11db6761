// Errors are values: a failure carries the message the user sees (Chinese for anything user-facing), what
// kind of failure it is, and an optional detail number (an HTTP status, a system error number). No exception
// crosses a module boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace sf {

// What kind of failure an error is, for callers that act on it (remove a file or keep it, answer with a
// status, tell damaged input from a missing feature). Most callers only show the message.
enum class errorKind : unsigned char {
  failed,       // the message says all there is to say
  notDurable,   // the change took place; only flushing its folder afterwards failed: never undo around it
  service,      // a service answered with an error (the detail is its HTTP status, or 0 when unreachable)
  corrupt,      // data damaged or not what it claims to be: a checksum, size or structure that does not hold
  unsupported,  // well-formed, but using something this program does not read (encryption, a method)
  tooLarge,     // over a size limit set for the caller
  system,       // a system call failed (the detail is the system's error number)
};

struct Error {
  std::string message;
  int code = 0;  // detail number: an HTTP status or a system error number; 0 when there is none
  errorKind kind = errorKind::failed;

  bool is(errorKind k) const { return kind == k; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code});
}

inline std::unexpected<Error> fail(errorKind kind, std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code, kind});
}

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

// Stops the program after a broken invariant (see INVARIANT): says where on standard error, then aborts.
[[noreturn]] void invariantBroken(const char* condition, const char* file, int line);

}  // namespace sf

// TRY(expr): evaluates a Result; on failure returns its error from the enclosing function, otherwise yields
// the value (nothing for Result<void>).
#define TRY(...)                                                           \
  ({                                                                       \
    auto&& sfTryResult_ = (__VA_ARGS__);                                   \
    if (!sfTryResult_) return ::sf::fail(std::move(sfTryResult_.error())); \
    std::move(sfTryResult_).value();                                       \
  })

// INVARIANT(condition): a condition that holds unless this program's own code is wrong (never one that
// input, files or the system can break: those are errors). Checked in every build; a broken one stops the
// program before it writes anything on a false premise.
#define INVARIANT(...) ((__VA_ARGS__) ? void(0) : ::sf::invariantBroken(#__VA_ARGS__, __FILE__, __LINE__))
