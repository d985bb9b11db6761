// Shared helpers of the zip tests: reading members back, little-endian patching of archive bytes and
// finding external tools.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "zip/engine.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace sf::zip::test {

// The deflate engines this build has: zlib always, ISA-L where it was found.
inline std::vector<engine> builtEngines() {
  std::vector<engine> all{engine::zlib};
  if (engineBuilt(engine::isal)) all.push_back(engine::isal);
  return all;
}

// Makes an engine the active one (what every default argument uses) for a scope.
class activeEngineScope {
 public:
  explicit activeEngineScope(engine e) : old_(activeEngine()) { EXPECT_TRUE(useEngine(e)); }
  ~activeEngineScope() { useEngine(old_); }
  activeEngineScope(const activeEngineScope&) = delete;
  activeEngineScope& operator=(const activeEngineScope&) = delete;

 private:
  engine old_;
};

// Reads a member fully through its stream in chunks of the given size.
inline Result<std::string> drain(memberReader& m, std::size_t chunk = 64 * 1024) {
  std::string out, buf(chunk, '\0');
  for (;;) {
    auto n = TRY(m.read(buf.data(), buf.size()));
    if (n == 0) return out;
    out.append(buf.data(), n);
  }
}

// A member's bytes, or "<error: message>" so comparisons in tests show what went wrong.
inline std::string readMember(const reader& r, std::string_view name, std::size_t chunk = 64 * 1024) {
  const entry* e = r.find(name);
  if (!e) return "<error: no member " + std::string(name) + ">";
  auto m = r.open(*e);
  if (!m) return "<error: " + m.error().message + ">";
  auto all = drain(*m, chunk);
  return all ? *all : "<error: " + all.error().message + ">";
}

inline std::string readRaw(const reader& r, std::string_view name) {
  const entry* e = r.find(name);
  if (!e) return "<error: no member " + std::string(name) + ">";
  auto m = r.openRaw(*e);
  if (!m) return "<error: " + m.error().message + ">";
  auto all = drain(*m);
  return all ? *all : "<error: " + all.error().message + ">";
}

inline std::uint32_t crcOf(std::string_view s) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Text that compresses like G-code: numbered moves.
inline std::string gcodeText(std::size_t lines, std::size_t seed = 0) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i)
    s += "G1 X" + std::to_string((i * 7 + seed) % 256) + "." + std::to_string(i % 10) + " Y" +
         std::to_string((i * 13 + seed) % 256) + " E0.0" + std::to_string(i % 97) + "\n";
  return s;
}

// Little-endian access to archive bytes, for building damaged archives.
inline std::uint32_t le(const std::string& b, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}
inline void setLe(std::string& b, std::size_t at, int width, std::uint64_t v) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Where the records of a plain (non-zip64) archive are.
struct layout {
  std::size_t end = 0;        // end of central directory record
  std::size_t directory = 0;  // first central header
  std::vector<std::size_t> central;
  std::vector<std::size_t> local;
};

inline layout layoutOf(const std::string& b) {
  layout l;
  l.end = b.rfind(std::string("PK\5\6", 4));
  l.directory = le(b, l.end + 16, 4);
  std::size_t count = le(b, l.end + 10, 2);
  std::size_t at = l.directory;
  for (std::size_t i = 0; i < count; ++i) {
    l.central.push_back(at);
    l.local.push_back(le(b, at + 42, 4));
    at += 46 + le(b, at + 28, 2) + le(b, at + 30, 2) + le(b, at + 32, 2);
  }
  return l;
}

// An external program found on PATH, or empty.
inline std::filesystem::path findTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view all(path);
  while (!all.empty()) {
    auto colon = all.find(':');
    std::string_view dir = all.substr(0, colon);
    all = colon == std::string_view::npos ? std::string_view() : all.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    auto candidate = platform::toPath(std::string(dir) + "/" + std::string(name));
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace sf::zip::test
