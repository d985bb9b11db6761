/*
 * Computes MD5 or SHA-256 digests and random bytes through the Windows CNG library. Construction
 * takes a shared algorithm provider, asks it for the working and result sizes and creates a hash
 * in memory the digest owns; updates feed that hash and hex finishes it.
 */
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace sf::platform {

struct digest::impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Working memory of the hash, which must keep its address until the hash is destroyed. Moving a
  // digest moves only the pointer to impl, and the destructor body runs before this vector is
  // freed.
  std::vector<unsigned char> object;
  ULONG length = 0;
  ~impl() {
    if (hash) BCryptDestroyHash(hash);
  }
};

namespace {

// The algorithm providers are opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE provider(digest::kind k) {
  static BCRYPT_ALG_HANDLE md5 = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    BCryptOpenAlgorithmProvider(&a, BCRYPT_MD5_ALGORITHM, nullptr, 0);
    return a;
  }();
  static BCRYPT_ALG_HANDLE sha = [] {
    BCRYPT_ALG_HANDLE a = nullptr;
    BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    return a;
  }();
  return k == digest::kind::md5 ? md5 : sha;
}

}  // namespace

digest::digest(kind k) : p_(std::make_unique<impl>()) {
  BCRYPT_ALG_HANDLE alg = provider(k);
  ULONG objectSize = 0, got = 0;
  BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got, 0);
  BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&p_->length), sizeof p_->length, &got, 0);
  p_->object.resize(objectSize);
  BCryptCreateHash(alg, &p_->hash, p_->object.data(), objectSize, nullptr, 0, 0);
}

digest::~digest() = default;
digest::digest(digest&&) noexcept = default;
digest& digest::operator=(digest&&) noexcept = default;

void digest::update(std::string_view bytes) {
  while (!bytes.empty()) {
    // The length parameter is 32 bits wide, so input goes in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls.
    ULONG chunk = static_cast<ULONG>(bytes.size() > 0x40000000u ? 0x40000000u : bytes.size());
    BCryptHashData(p_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
    bytes.remove_prefix(chunk);
  }
}

std::string digest::hex() {
  std::vector<unsigned char> out(p_->length);
  BCryptFinishHash(p_->hash, out.data(), p_->length, 0);
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(out.size() * 2);
  for (auto b : out) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

bool randomBytes(void* buf, std::size_t n) {
  auto* p = static_cast<PUCHAR>(buf);
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(n > 0x40000000u ? 0x40000000u : n);
    // The system-preferred flag requires a null algorithm handle. On failure the earlier pieces
    // are already filled, so the buffer must not be used after false.
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace sf::platform
