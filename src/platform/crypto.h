// Digests (MD5, SHA-256) computed while streaming, and the cryptographic random source.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace sf::platform {

class digest {
 public:
  enum class kind { md5, sha256 };
  explicit digest(kind k);
  ~digest();
  digest(digest&&) noexcept;
  digest& operator=(digest&&) noexcept;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t n) { update(std::string_view(static_cast<const char*>(data), n)); }
  // The digest in lower-case hexadecimal; the object is then spent.
  std::string hex();

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Fills buf from the system's cryptographic random source; false when the source failed.
bool randomBytes(void* buf, std::size_t n);

}  // namespace sf::platform
