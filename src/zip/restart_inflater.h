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
#include <memory>
#include <span>
#include <string>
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

// Checks a raw member while it is assembled, so that checking piece k overlaps writing piece k + 1. The
// caller hands over the member's compressed bytes in order as it writes them, and the restart points
// among them (ascending, the first at 0, a point may come before its bytes). Each run of points is
// inflated on a worker thread as soon as its bytes are all there, and `out` receives the bytes in order,
// one call at a time, on a thread of the checker's own (so the caller does not wait for it), and all of
// them before finish() returns. A run is accepted as inflateFrom accepts one.
//
// Once the member is in the file, finish() compares the file's bytes of everything checked with the bytes
// that were checked (CRC-32), decodes the rest, from the last point to the end of the stream, from the
// file, and checks the whole against the member's size and CRC-32. A byte changed in the file after it
// was checked therefore still fails.
class runChecker {
 public:
  static Result<runChecker> create(std::string member, inflateOutput out, std::size_t threads = kInflateThreads,
                                   engine with = activeEngine());
  runChecker(runChecker&&) noexcept;
  runChecker& operator=(runChecker&&) noexcept;
  ~runChecker();

  Result<void> point(const restart& p);
  Result<void> bytes(std::string_view compressed);
  Result<void> finish(const reader& r, const entry& e);

 private:
  struct state;
  explicit runChecker(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace sf::zip
