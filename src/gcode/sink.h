// Where scanned G-code goes: a narrow writer interface and the sinks the builder and the import use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace sf::gcode {

class sink {
 public:
  virtual ~sink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

// Drops everything (the import only checks the program).
class discardSink final : public sink {
 public:
  Result<void> write(std::string_view) override { return {}; }
};

// Collects everything in memory (tests, small programs).
class stringSink final : public sink {
 public:
  Result<void> write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

// A write buffer in front of an open file. Keeps its first error; flush() must be called at the end.
class fileSink final : public sink {
 public:
  static constexpr std::size_t kDefaultBuffer = 128 * 1024;
  explicit fileSink(platform::file& f, std::size_t bufferSize = kDefaultBuffer);
  Result<void> write(std::string_view bytes) override;
  Result<void> flush();
  std::uint64_t bytesWritten() const { return total_; }

 private:
  platform::file& f_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  std::optional<Error> error_;
};

}  // namespace sf::gcode
