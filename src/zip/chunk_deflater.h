// Deflates a long piece of the program on two threads. The piece is cut into chunks, each deflated as a
// stream of its own and ended byte-aligned by a full flush, so the compressed chunks concatenated in order
// are a piece that zip::writer::writeRaw accepts (and that may itself be repeated). The CRC-32 of the
// piece is combined from the chunks'. Memory: kSlots x (chunk + its compressed bound), allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"
#include "zip/engine.h"
#include "zip/writer.h"

namespace sf::zip {

class chunkDeflater {
 public:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kThreads = 2;

  // Fills a prefix of the buffer with the piece's next bytes and returns how many; 0 at the end. A chunk
  // shorter than the buffer is allowed anywhere.
  using input = std::function<Result<std::size_t>(std::span<char>)>;
  using output = std::function<Result<void>(std::string_view compressed)>;
  // Also told the uncompressed length of each chunk: every call is one chunk, a point where decoding can
  // start afresh.
  using chunkOutput = std::function<Result<void>(std::string_view compressed, std::size_t size)>;

  // threads = 0 deflates on the caller's thread (also the fallback when no thread can be started).
  static Result<chunkDeflater> create(int level = kFastest, std::size_t chunk = kChunk, std::size_t threads = kThreads,
                                      engine with = activeEngine());
  chunkDeflater(chunkDeflater&&) noexcept;
  chunkDeflater& operator=(chunkDeflater&&) noexcept;
  ~chunkDeflater();

  // Deflates one piece: reads it through `in`, hands the compressed bytes to `out` in order.
  Result<void> deflate(const input& in, const output& out);
  Result<void> deflateChunks(const input& in, const chunkOutput& out);

  // Of the last piece: uncompressed length, CRC-32, compressed length.
  std::uint64_t size() const;
  std::uint32_t crc() const;
  std::uint64_t compressedSize() const;

 private:
  struct state;
  explicit chunkDeflater(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace sf::zip
