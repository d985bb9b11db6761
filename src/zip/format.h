// Zip record layouts shared by the reader and the writer: signatures, fixed sizes and little-endian
// helpers. Internal to src/zip.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace sf::zip::detail {

inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint32_t kEnd64Sig = 0x06064b50;
inline constexpr std::uint32_t kLocator64Sig = 0x07064b50;

inline constexpr std::size_t kLocalSize = 30;
inline constexpr std::size_t kCentralSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kEnd64Size = 56;
inline constexpr std::size_t kLocator64Size = 20;
inline constexpr std::size_t kMaxComment = 0xffff;

inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Our own extra field that reserves room in a streamed member's local header; it becomes a zip64 field
// when the member outgrows 32-bit sizes. Readers skip extra fields they do not know.
inline constexpr std::uint16_t kReserveExtraId = 0x5346;
inline constexpr std::size_t kZip64LocalExtraSize = 20;  // id, length, uncompressed and compressed size

inline constexpr std::uint32_t kMax32 = 0xffffffffu;
inline constexpr std::uint16_t kMax16 = 0xffffu;

inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;
inline constexpr std::uint16_t kFlagMaskedHeaders = 1u << 13;

inline std::uint16_t get16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t get32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}
inline std::uint64_t get64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::uint64_t{get32(b)} | (std::uint64_t{get32(b + 4)} << 32);
}

inline void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xffff));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & 0xffffffffu));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace sf::zip::detail
