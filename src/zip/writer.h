// Zip writer for a seekable output file. Members are stored, deflated (streamed in chunks, never whole in
// memory), assembled from pieces the caller deflated beforehand, or copied from another archive in their
// stored compressed form. Local headers carry the real sizes and CRC (patched in place after each member;
// no data descriptors); zip64 records appear only where a size, an offset or the member count needs them.
// A writer keeps its first error.
//
//   auto zw = TRY(zip::writer::create(path));
//   TRY(zw.begin("Metadata/plate_1.gcode"));
//   TRY(zw.write(chunk));  ...
//   TRY(zw.end());
//   TRY(zw.finish());
//   TRY(zw.sync());
//   TRY(zw.close());
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "zip/engine.h"
#include "zip/reader.h"

namespace sf::zip {

enum class compression { stored, deflate };

inline constexpr int kFastest = 1;  // zlib level 1

// Modification time written into new members (MS-DOS resolution: two seconds, years 1980 to 2107).
struct timestamp {
  int year = 2001;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct memberOptions {
  compression method = compression::deflate;
  int level = kFastest;  // deflate level, 0 to 9
  // Upper bound of the uncompressed size, when known. A streamed member without one reserves room in its
  // local header so it can still become a zip64 member; with a small bound it cannot grow past 4 GiB.
  std::optional<std::uint64_t> sizeHint;
};

struct writerOptions {
  std::size_t bufferSize = 64 * 1024;
  timestamp modified;
  bool exclusive = false;  // fail when the file exists instead of replacing its contents
  // Puts the file on storage every few megabytes as it grows, on a thread of its own, for a file that will
  // be synced: the sync at the end then waits for little more than the last stretch.
  bool writeBehind = false;
};

class writer {
 public:
  writer(writer&&) noexcept;
  writer& operator=(writer&&) noexcept;
  ~writer();

  static Result<writer> create(const std::filesystem::path& p, writerOptions o = {});

  // Streamed member: begin, any number of writes, end.
  Result<void> begin(std::string_view name, memberOptions o = {});
  Result<void> write(std::string_view bytes);
  Result<void> write(const void* p, std::size_t n);
  Result<void> end();

  // Deflate member whose compressed bytes the caller supplies: pieces made by pieceDeflater, each ending
  // byte-aligned after a full flush, so they may be repeated and concatenated in any order. endRaw closes
  // the deflate stream with an empty final block and records the caller's CRC-32 and uncompressed size
  // (zip64 as for streamed members). No check is made that the bytes match them.
  Result<void> beginRaw(std::string_view name, memberOptions o = {});
  Result<void> writeRaw(std::string_view compressed);
  Result<void> endRaw(std::uint32_t crc, std::uint64_t uncompressedSize);

  // A whole member from memory.
  Result<void> add(std::string_view name, std::string_view bytes, memberOptions o = {});
  // A folder entry; "/" is appended to the name when missing.
  Result<void> addFolder(std::string_view name);
  // Copies a member of another archive in its stored form under its own or a new name. The source member
  // is decoded once first to check its CRC and size, so a damaged member is refused before anything is
  // written (and the writer stays usable).
  Result<void> copyRaw(const reader& from, const entry& e);
  Result<void> copyRaw(const reader& from, const entry& e, std::string_view name);

  // Writes the central directory and the end records. No member may follow.
  Result<void> finish(std::string_view comment = {});
  // Flushes buffered bytes and the file to stable storage.
  Result<void> sync();
  Result<void> close();

  void setModified(timestamp t);
  // The first error, if any.
  Result<void> status() const;
  // Bytes of the archive written so far (buffered ones included).
  std::uint64_t size() const;
  std::size_t memberCount() const;

 private:
  struct state;
  explicit writer(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Deflates independent pieces for writer::writeRaw: raw deflate, no history carried from one piece to the
// next, each piece ended by a full flush. Output goes to `out` in chunks as it is produced.
class pieceDeflater {
 public:
  using output = std::function<Result<void>(std::string_view compressed)>;

  pieceDeflater(pieceDeflater&&) noexcept;
  pieceDeflater& operator=(pieceDeflater&&) noexcept;
  ~pieceDeflater();

  // ISA-L deflates at its fastest level whatever the level asked for.
  static Result<pieceDeflater> create(int level = kFastest, engine with = activeEngine());

  // Starts a piece; the output callback is kept until end.
  Result<void> begin(output out);
  Result<void> write(std::string_view bytes);
  Result<void> end();

  // Of the current (or last ended) piece's uncompressed bytes and of its compressed bytes.
  std::uint32_t crc() const;
  std::uint64_t size() const;
  std::uint64_t compressedSize() const;

 private:
  struct state;
  explicit pieceDeflater(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// CRC-32 helpers for assembling a member from pieces.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc = 0);
// The CRC-32 of A followed by B from the CRC-32s of both and B's length (any length).
std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

}  // namespace sf::zip
