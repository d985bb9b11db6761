// An MD5 computed on a second thread, so digesting a long program overlaps the work that produces it. The
// caller fills a few reusable buffers in turn; the thread digests them in order. Memory stays at
// buffers x bufferSize whatever the length of the stream.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sf::gcode {

class backgroundDigest {
 public:
  static constexpr std::size_t kBuffers = 4;
  static constexpr std::size_t kBufferSize = 1 << 20;

  explicit backgroundDigest(std::size_t buffers = kBuffers, std::size_t bufferSize = kBufferSize);
  ~backgroundDigest();
  backgroundDigest(const backgroundDigest&) = delete;
  backgroundDigest& operator=(const backgroundDigest&) = delete;

  // Free room in the current buffer (never empty; waits for the thread when every buffer is taken).
  // Fill a prefix of it, then commit that many bytes.
  std::span<char> room();
  void commit(std::size_t n);
  // Copies bytes in.
  void update(std::string_view bytes);
  // Waits for everything committed and returns the digest in lower-case hexadecimal; the object is then
  // spent.
  std::string hex();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

}  // namespace sf::gcode
