// Reads a deflate member back on several threads. A member assembled from fully flushed pieces can be
// decoded afresh at the start of every piece: nothing after a full flush refers back, and the flush ends
// byte-aligned. The writer notes those restart points; here each run of pieces is inflated from its own
// start on a worker thread and the bytes are handed on in order.
//
// The points are only hints. A run is accepted only when it decodes on its own to exactly its noted
// length, uses up exactly its compressed bytes and stops at a block boundary (the last run at the end of
// the stream), and the whole member must match its declared size and CRC-32. Wrong points therefore make
// the read fail, never pass damaged bytes. Unusable points (not ascending, not covering the member) fall
// back to one sequential read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "zip/engine.h"
#include "zip/reader.h"

namespace sf::zip {

// Where decoding may start afresh: `offset` compressed bytes after the member's first data byte; `size`
// uncompressed bytes from there to the next restart point (or to the end of the member).
struct restart {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

using inflateOutput = std::function<Result<void>(std::string_view bytes)>;

inline constexpr std::size_t kInflateThreads = 2;

// Decodes member `e` of `r` and hands every byte to `out` in order; checks size and CRC-32 as
// reader::open does. threads = 0 decodes on the caller's thread (also the fallback without threads).
Result<void> inflateFrom(const reader& r, const entry& e, std::span<const restart> points, const inflateOutput& out,
                         std::size_t threads = kInflateThreads, engine with = activeEngine());

}  // namespace sf::zip
