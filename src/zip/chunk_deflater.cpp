#include "zip/chunk_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#ifdef SF_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include "zip/isal_calls.h"
#endif

#include "base/buffer.h"
#include "zip/ordered_pool.h"

namespace sf::zip {
namespace {

// One worker's encoder, reset for every chunk: nothing in a chunk refers back to the one before.
struct stream {
  engine with = engine::zlib;
  z_stream z{};
  bool live = false;
#ifdef SF_HAVE_ISAL
  int isalLevel = 1;
  std::vector<std::uint8_t> levelBuf;
#endif
  stream() = default;
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;
  ~stream() {
    if (live) deflateEnd(&z);
  }
  bool init(int level, engine e) {
    with = e;
#ifdef SF_HAVE_ISAL
    if (e == engine::isal) {
      // zlib's levels onto ISA-L's 1 to 3 (its level 0 is not "stored"; 1 is the fastest that matches well).
      isalLevel = level <= 1 ? 1 : level <= 5 ? 2 : 3;
      levelBuf.resize(isalLevel == 1   ? ISAL_DEF_LVL1_DEFAULT
                      : isalLevel == 2 ? ISAL_DEF_LVL2_DEFAULT
                                       : ISAL_DEF_LVL3_DEFAULT);
      return true;
    }
#endif
    if (e != engine::zlib) return false;
    live = deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return live;
  }
};

struct slot {
  base::charBuffer in;
  base::byteBuffer out;
  std::size_t n = 0;      // input bytes
  std::size_t csize = 0;  // compressed bytes
  std::uint32_t crc = 0;
  bool failed = false;
};

#ifdef SF_HAVE_ISAL
// The whole chunk in one call: its output room is the worst case, so it never runs short.
void compressIsal(stream& st, slot& s) {
  isal_zstream z;
  isal_deflate_stateless_init(&z);
  z.level = static_cast<std::uint32_t>(st.isalLevel);
  z.level_buf = st.levelBuf.data();
  z.level_buf_size = static_cast<std::uint32_t>(st.levelBuf.size());
  z.gzip_flag = IGZIP_DEFLATE;
  z.flush = FULL_FLUSH;
  z.end_of_stream = 0;
  z.next_in = reinterpret_cast<std::uint8_t*>(s.in.data());
  z.avail_in = static_cast<std::uint32_t>(s.n);
  z.next_out = s.out.data();
  z.avail_out = static_cast<std::uint32_t>(s.out.size());
  s.failed = isal::deflateStateless(&z) != COMP_OK || z.avail_in != 0;
  s.csize = s.out.size() - z.avail_out;
}
#endif

void compress(stream& st, slot& s) {
  s.crc = crc32Update(0, s.in.data(), s.n);
  s.csize = 0;
#ifdef SF_HAVE_ISAL
  if (st.with == engine::isal) return compressIsal(st, s);
#endif
  s.failed = deflateReset(&st.z) != Z_OK;
  st.z.next_in = reinterpret_cast<Bytef*>(s.in.data());
  st.z.avail_in = static_cast<uInt>(s.n);
  while (!s.failed) {
    if (s.csize == s.out.size()) s.out.resize(s.out.size() * 2);  // not expected: the bound is reserved
    st.z.next_out = s.out.data() + s.csize;
    st.z.avail_out = static_cast<uInt>(s.out.size() - s.csize);
    int rc = ::deflate(&st.z, Z_FULL_FLUSH);
    s.csize = s.out.size() - st.z.avail_out;
    if (rc == Z_STREAM_ERROR) s.failed = true;
    // A flush is complete once deflate leaves output room with no input left.
    if (st.z.avail_out > 0 && st.z.avail_in == 0) break;
  }
}

}  // namespace

struct chunkDeflater::state {
  int level = kFastest;
  std::vector<slot> slots;
  std::uint64_t usize = 0, csize = 0;
  std::uint32_t crc = 0;
  // Last: its workers are joined before the slots they fill go away.
  orderedPool<stream> pool;
};

chunkDeflater::chunkDeflater(std::unique_ptr<state> s) : s_(std::move(s)) {}
chunkDeflater::chunkDeflater(chunkDeflater&&) noexcept = default;
chunkDeflater& chunkDeflater::operator=(chunkDeflater&&) noexcept = default;
chunkDeflater::~chunkDeflater() = default;

Result<chunkDeflater> chunkDeflater::create(int level, std::size_t chunk, std::size_t threads, engine with) {
  auto s = std::make_unique<state>();
  s->level = std::clamp(level, 0, 9);
  // ISA-L counts a chunk in 32 bits.
  chunk = std::clamp<std::size_t>(chunk, 1, std::size_t{1} << 30);
  // Room for the worst case of a chunk and its flush marker, so one deflate call finishes it.
  const std::size_t bound = compressBound(static_cast<uLong>(chunk)) + 64;
  s->slots.resize(kSlots);
  for (auto& sl : s->slots) {
    sl.in.resize(chunk);
    sl.out.resize(bound);
  }
  std::vector<std::unique_ptr<stream>> streams;  // one per worker, or one for the caller
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    auto st = std::make_unique<stream>();
    if (!st->init(s->level, with)) return fail("无法初始化压缩");
    streams.push_back(std::move(st));
  }
  auto* raw = s.get();
  s->pool.start(std::move(streams), threads, kSlots, [raw](stream& st, std::size_t k) { compress(st, raw->slots[k]); });
  return chunkDeflater(std::move(s));
}

Result<void> chunkDeflater::deflate(const input& in, const output& out) {
  return deflateChunks(in, [&out](std::string_view compressed, std::size_t) { return out(compressed); });
}

Result<void> chunkDeflater::deflateChunks(const input& in, const chunkOutput& out) {
  auto& s = *s_;
  s.usize = s.csize = 0;
  s.crc = 0;
  const std::size_t slots = s.slots.size();
  std::size_t submitted = 0, delivered = 0;
  bool atEnd = false;
  std::optional<Error> error;
  // Chunks are handed out in order and delivered in order; slot k % slots holds chunk k.
  while (!error) {
    while (!atEnd && submitted - delivered < slots) {
      slot& sl = s.slots[submitted % slots];
      auto n = in(std::span<char>(sl.in.data(), sl.in.size()));
      if (!n) {
        error = n.error();
        break;
      }
      if (*n == 0) {
        atEnd = true;
        break;
      }
      sl.n = std::min(*n, sl.in.size());
      s.pool.submit(submitted % slots);
      ++submitted;
    }
    if (error || delivered == submitted) break;
    slot& sl = s.slots[delivered % slots];
    s.pool.waitFor(delivered % slots);
    ++delivered;
    if (sl.failed) {
      error = Error{"压缩失败"};
      break;
    }
    s.crc = s.usize == 0 ? sl.crc : zip::crc32Combine(s.crc, sl.crc, sl.n);
    s.usize += sl.n;
    s.csize += sl.csize;
    if (auto r = out(std::string_view(reinterpret_cast<const char*>(sl.out.data()), sl.csize), sl.n); !r)
      error = r.error();
  }
  // Chunks still with a worker use the slots: wait for them before the slots are reused.
  for (; delivered < submitted; ++delivered) s.pool.waitFor(delivered % slots);
  if (error) return fail(*error);
  return {};
}

std::uint64_t chunkDeflater::size() const {
  return s_->usize;
}
std::uint32_t chunkDeflater::crc() const {
  return s_->crc;
}
std::uint64_t chunkDeflater::compressedSize() const {
  return s_->csize;
}

}  // namespace sf::zip
