// Zip reader for untrusted archives. Opening reads and checks the central directory (zip64 included);
// members are then read as bounded streams, decompressed (stored or deflate, with CRC-32 and size checked
// at the end) or raw (the compressed bytes as stored, for copying into another archive).
//
//   auto zr = TRY(zip::reader::open(path));
//   for (const auto& e : zr.entries()) ...
//   auto m = TRY(zr.open(*zr.find("Metadata/plate_1.gcode")));
//   while (auto n = TRY(m.read(buf, sizeof buf))) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zip/engine.h"
#include "zip/source.h"

namespace sf::zip {

enum class method : std::uint16_t { stored = 0, deflate = 8 };

// Failures say their kind: `errorKind::corrupt` (structure damaged, checksum or size mismatch),
// `unsupported` (split archives, encryption, an unknown compression method, too many members) and `tooLarge`
// (a member's declared size above the caller's limit).

// One central directory record, as declared (every value is untrusted until the member is read).
struct entry {
  std::string name;          // bytes as stored; UTF-8 in practice ("/" separators)
  std::uint16_t method = 0;  // compression method number (0 stored, 8 deflate, anything else unsupported)
  std::uint16_t flags = 0;   // general purpose bit flags
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint64_t localHeaderOffset = 0;
  std::uint16_t modTime = 0;  // MS-DOS time and date
  std::uint16_t modDate = 0;
  bool isDir = false;      // name ends with "/"
  bool duplicate = false;  // an earlier entry has the same name
  bool encrypted() const { return (flags & 1u) != 0; }
};

class memberReader;
enum class streamKind { decoded, raw };
namespace detail {
memberReader makeStream(std::shared_ptr<source> src, const entry& e, std::uint64_t dataOffset, streamKind kind,
                        engine with);
}

class reader {
 public:
  reader(reader&&) noexcept;
  reader& operator=(reader&&) noexcept;
  ~reader();

  // Archives of more than 1,000,000 members are refused.
  static Result<reader> open(const std::filesystem::path& p);
  static Result<reader> open(std::shared_ptr<source> src);

  // Every entry in central directory order.
  const std::vector<entry>& entries() const;
  // The first entry with exactly this name, or null.
  const entry* find(std::string_view name) const;
  // Names that occur more than once, each once, in order of their second occurrence.
  std::vector<std::string> duplicates() const;

  // The decompressed member as a stream; checks CRC-32 and size at its end.
  Result<memberReader> open(const entry& e, engine with = activeEngine()) const;
  // The member's compressed bytes exactly as stored.
  Result<memberReader> openRaw(const entry& e) const;
  // The whole decompressed member; refuses before reading one whose declared size exceeds limit.
  Result<std::string> readAll(const entry& e, std::uint64_t limit) const;

  std::uint64_t archiveSize() const;

  // Where member e's stored bytes start in the archive (its local header checked as open() does), and
  // positioned reads of the archive's bytes, for readers that decode a member in parts.
  Result<std::uint64_t> dataOffset(const entry& e) const;
  Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n) const;

 private:
  struct state;
  explicit reader(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Groups of entry indexes whose names have equal keys under fold (for example a case folding), each group
// in archive order, groups in order of their first entry. Only groups of two or more are returned.
std::vector<std::vector<std::size_t>> collisions(const std::vector<entry>& entries,
                                                 const std::function<std::string(std::string_view)>& fold);
// ASCII-only lower-casing, a fold for collisions() when names are known to be ASCII.
std::string asciiLower(std::string_view s);

// A pull stream over one member. Holds its own reference to the archive's source.
class memberReader {
 public:
  memberReader(memberReader&&) noexcept;
  memberReader& operator=(memberReader&&) noexcept;
  ~memberReader();

  // Reads up to n bytes; 0 only at the verified end. After an error every call returns that error.
  Result<std::size_t> read(void* buf, std::size_t n);
  const entry& info() const;
  // Bytes delivered so far.
  std::uint64_t position() const;

  struct state;  // opaque

 private:
  friend memberReader detail::makeStream(std::shared_ptr<source>, const entry&, std::uint64_t, streamKind, engine);
  explicit memberReader(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace sf::zip
