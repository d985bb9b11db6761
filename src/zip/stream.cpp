/*
 * Streams one archive member out in caller-sized reads, either as its compressed bytes or decoded
 * and checked. makeStream sets up the state, and read() then picks the plain copy or the decoder.
 * Deflate input passes through a small window that is refilled from the source only once it is
 * empty. Decoded members are checked for size and CRC-32 in the same read that delivers their last
 * bytes, so a damaged member fails there and not on a later call. The first error is kept and
 * returned by every later read.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/buffer.h"
#include "zip/engine.h"
#include "zip/inflater.h"
#include "zip/reader.h"

namespace sf::zip {

namespace {

constexpr std::size_t kInputChunk = 64 * 1024;

std::unexpected<Error> corrupt(const entry& e, std::string_view what) {
  return fail(errorKind::corrupt, "压缩包已损坏：" + std::string(what) + "：" + e.name);
}

}  // namespace

struct memberReader::state {
  std::shared_ptr<source> src;
  entry info;
  streamKind kind = streamKind::decoded;
  std::uint64_t inPos = 0;   // next compressed byte to fetch
  std::uint64_t inLeft = 0;  // compressed bytes not yet fetched
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool done = false;
  std::optional<Error> error;
  // deflate only: the decoder and the compressed bytes fetched but not yet decoded
  std::unique_ptr<inflater> dec;
  base::byteBuffer in;
  const unsigned char* next = nullptr;
  std::size_t avail = 0;

  Result<std::size_t> failWith(std::unexpected<Error> e) {
    error = e.error();
    return e;
  }

  // Copies stored bytes; used for raw and stored members.
  Result<std::size_t> readPlain(void* buf, std::size_t n) {
    // Bounded by what the member has left, so a read never runs into the archive bytes after it; 0
    // means the member is used up.
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, inLeft));
    if (k == 0) return 0;
    auto got = src->readAt(inPos, buf, k);
    if (!got) return failWith(std::unexpected(got.error()));
    if (*got != k) return failWith(corrupt(info, "成员数据被截断"));
    inPos += k;
    inLeft -= k;
    return k;
  }

  Result<void> refill() {
    // Fetches only into an empty window: reading earlier would overwrite compressed bytes the
    // decoder has not taken yet.
    if (avail > 0 || inLeft == 0) return {};
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), inLeft));
    auto got = src->readAt(inPos, in.data(), k);
    if (!got) return std::unexpected(got.error());
    if (*got != k) return corrupt(info, "成员数据被截断");
    inPos += k;
    inLeft -= k;
    next = in.data();
    avail = k;
    return {};
  }

  // Inflates into out until it is full or the deflate stream ends; returns the bytes written.
  Result<std::size_t> inflateInto(unsigned char* out, std::size_t n, bool& ended) {
    // The decoder moves next, avail, out and room along as it works, so n - room is what has been
    // written.
    std::size_t room = n;
    while (room > 0) {
      TRY(refill());
      const std::size_t roomBefore = room, availBefore = avail;
      const inflater::status st = dec->run(next, avail, out, room);
      if (st == inflater::status::end) {
        ended = true;
        break;
      }
      if (st == inflater::status::bad) return corrupt(info, "压缩数据无效");
      if (room == roomBefore && avail == availBefore) {
        // No step forward: every compressed byte is given and the decoder wants more.
        if (avail == 0 && inLeft == 0) return corrupt(info, "压缩数据被截断");
        return corrupt(info, "压缩数据无效");
      }
    }
    return n - room;
  }

  Result<void> verifyEnd() {
    if (produced != info.size) return corrupt(info, "解压后的大小与声明不符");
    if (crc != info.crc32) return corrupt(info, "CRC-32 校验失败");
    done = true;
    return {};
  }

  // All declared bytes were delivered: the deflate stream must end without producing more.
  Result<void> finishInflate() {
    // The decoder may still have an end-of-block code or an empty final block to read, so it is
    // given some room. A single byte landing in it means the member is longer than declared.
    unsigned char scratch[64];
    bool ended = false;
    std::size_t extra = TRY(inflateInto(scratch, sizeof scratch, ended));
    if (extra > 0) return corrupt(info, "解压后的大小与声明不符");
    if (!ended) return corrupt(info, "压缩数据无效");
    return verifyEnd();
  }

  Result<std::size_t> readDecoded(void* buf, std::size_t n) {
    if (info.method == 0) {
      std::size_t k = TRY(readPlain(buf, n));
      crc = crc32Update(crc, buf, k);
      produced += k;
      if (inLeft == 0) TRY(verifyEnd());
      return k;
    }
    // Reached with nothing delivered yet when the declared size is 0: the stream still has to end
    // properly.
    if (produced == info.size) {
      TRY(finishInflate());
      return 0;
    }
    // Never inflate past the declared size: a lying header cannot make us produce more.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({n, info.size - produced, 1u << 30}));
    bool ended = false;
    std::size_t k = TRY(inflateInto(static_cast<unsigned char*>(buf), want, ended));
    crc = crc32Update(crc, buf, k);
    produced += k;
    // A stream that ends early fails the size check in verifyEnd. For a 100-byte member read 64
    // bytes at a time, the second read wants 36, reaches the declared size and runs the final
    // checks before returning.
    if (ended)
      TRY(verifyEnd());
    else if (produced == info.size)
      TRY(finishInflate());
    return k;
  }
};

namespace detail {

memberReader makeStream(std::shared_ptr<source> src, const entry& e, std::uint64_t dataOffset, streamKind kind,
                        engine with) {
  auto s = std::make_unique<memberReader::state>();
  s->src = std::move(src);
  s->info = e;
  s->kind = kind;
  s->inPos = dataOffset;
  s->inLeft = e.compressedSize;
  if (kind == streamKind::decoded && e.method == static_cast<std::uint16_t>(method::deflate)) {
    // Small members get a window of their own size, 300 bytes for 300 compressed ones, and an
    // empty one still gets 1 byte.
    s->in.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, std::max<std::uint64_t>(e.compressedSize, 1))));
    s->dec = inflater::make(with);
    // There is no Result to return here, so the failure is stored and the first read reports it.
    if (!s->dec) s->error = Error{"无法初始化解压：" + e.name, 0, errorKind::corrupt};
  }
  return memberReader(std::move(s));
}

}  // namespace detail

memberReader::memberReader(std::unique_ptr<state> s) : s_(std::move(s)) {}
memberReader::memberReader(memberReader&&) noexcept = default;
memberReader& memberReader::operator=(memberReader&&) noexcept = default;
memberReader::~memberReader() = default;

Result<std::size_t> memberReader::read(void* buf, std::size_t n) {
  auto& s = *s_;
  if (s.error) return fail(*s.error);
  if (s.done || n == 0) return 0;
  Result<std::size_t> r = s.kind == streamKind::raw ? s.readPlain(buf, n) : s.readDecoded(buf, n);
  if (!r) {
    s.error = r.error();
    return r;
  }
  // Raw members end when their compressed bytes run out; no CRC is checked, since the stored one
  // covers the uncompressed data.
  if (s.kind == streamKind::raw) {
    s.produced += *r;
    if (s.inLeft == 0) s.done = true;
  }
  return r;
}

// The reference points into the state, so it must not outlive the reader that owns it.
const entry& memberReader::info() const {
  return s_->info;
}
// Counts uncompressed bytes for a decoded stream and compressed ones for a raw stream.
std::uint64_t memberReader::position() const {
  return s_->produced;
}

}  // namespace sf::zip
