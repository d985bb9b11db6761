// Narrow byte-stream interfaces for request and response bodies, and the small readers the request side
// needs: from memory, from a file, and a limit that turns "too much" into an error instead of silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace sf::http {

// The text of every "body over its limit" failure.
inline constexpr std::string_view kTooLarge = "文件超过支持的容量";

class bodyReader {
 public:
  virtual ~bodyReader() = default;
  // Reads up to n bytes into buf; 0 means the end of the body (only when n > 0).
  virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

class bodyWriter {
 public:
  virtual ~bodyWriter() = default;
  // Writes all bytes or fails.
  virtual Result<void> write(std::string_view bytes) = 0;
};

class stringReader final : public bodyReader {
 public:
  explicit stringReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Reads an open file from its current position.
class fileReader final : public bodyReader {
 public:
  explicit fileReader(platform::file f) : f_(std::move(f)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  platform::file f_;
};

// Reads a borrowed source and fails with kTooLarge once more than limit bytes would have been read.
class limitReader final : public bodyReader {
 public:
  limitReader(bodyReader& src, std::uint64_t limit) : src_(&src), left_(limit) {}
  Result<std::size_t> read(char* buf, std::size_t n) override;

 private:
  bodyReader* src_;
  std::uint64_t left_;
};

class stringWriter final : public bodyWriter {
 public:
  Result<void> write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

// Counts the bytes and drops them (sizes of generated bodies).
class countingWriter final : public bodyWriter {
 public:
  Result<void> write(std::string_view bytes) override {
    count += bytes.size();
    return {};
  }
  std::uint64_t count = 0;
};

// Reads the whole source; more than limit bytes fails with kTooLarge.
Result<std::string> readAll(bodyReader& src, std::uint64_t limit);

// Copies the source to the sink in 64 KiB chunks; gives the number of bytes copied. With a maximum, stops
// after that many bytes (less only at the end of the source).
Result<std::uint64_t> copy(bodyWriter& dst, bodyReader& src, std::uint64_t max = UINT64_MAX);

inline constexpr std::size_t kChunk = 64 * 1024;

}  // namespace sf::http
