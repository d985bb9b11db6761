/*
 * Computes MD5 or SHA-256 digests and fills random buffers through OpenSSL. A digest takes its
 * algorithm at construction, absorbs bytes through any number of updates and gives its hex text
 * once, since finalizing ends the context.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sf::platform {

struct digest::impl {
  EVP_MD_CTX* ctx = nullptr;
  ~impl() { EVP_MD_CTX_free(ctx); }
};

digest::digest(kind k) : p_(std::make_unique<impl>()) {
  p_->ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(p_->ctx, k == kind::md5 ? EVP_md5() : EVP_sha256(), nullptr);
}

digest::~digest() = default;
digest::digest(digest&&) noexcept = default;
digest& digest::operator=(digest&&) noexcept = default;

void digest::update(std::string_view bytes) {
  EVP_DigestUpdate(p_->ctx, bytes.data(), bytes.size());
}

std::string digest::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(p_->ctx, out, &n);
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    // High half first: byte 0x3f gives '3', then 'f'.
    s += digits[out[i] >> 4];
    s += digits[out[i] & 15];
  }
  return s;
}

bool randomBytes(void* buf, std::size_t n) {
  // RAND_bytes signals success only with 1; both 0 and -1 count as failure.
  return RAND_bytes(static_cast<unsigned char*>(buf), static_cast<int>(n)) == 1;
}

}  // namespace sf::platform
