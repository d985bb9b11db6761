/*
 * Adapts the raw deflate decoders of zlib and ISA-L to one calling style, in which the caller's
 * pointers and remaining counts advance by what each decoder call used and made. A decoder comes
 * from make ready to run; run feeds it in parts that fit 32-bit counters and reports why it
 * stopped. The stream structure carries window and bit state from one run to the next, so an
 * unrelated stream needs a reset first.
 */
#include "zip/inflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef SF_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include "zip/isal_calls.h"
#endif

namespace sf::zip {
namespace {

// Both decoders count in 32 bits; longer buffers are fed in parts.
constexpr std::size_t kPart = std::numeric_limits<std::uint32_t>::max() / 2;

class zlibInflater final : public inflater {
 public:
  ~zlibInflater() override {
    if (live_) inflateEnd(&z_);
  }
  bool init() {
    // Negative window bits select raw deflate, without zlib header or trailer. The result is kept
    // so that the destructor ends only a stream that was set up.
    live_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
    return live_;
  }
  bool reset() override { return inflateReset(&z_) == Z_OK; }
  status run(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out, std::size_t& outLeft) override {
    for (;;) {
      const std::size_t inPart = std::min(inLeft, kPart), outPart = std::min(outLeft, kPart);
      z_.next_in = const_cast<Bytef*>(in);
      z_.avail_in = static_cast<uInt>(inPart);
      z_.next_out = out;
      z_.avail_out = static_cast<uInt>(outPart);
      const int rc = ::inflate(&z_, Z_NO_FLUSH);
      const std::size_t used = inPart - z_.avail_in, made = outPart - z_.avail_out;
      in += used;
      inLeft -= used;
      out += made;
      outLeft -= made;
      if (rc == Z_STREAM_END) return status::end;
      // Z_BUF_ERROR means only that this call could make no progress, so it goes on to the stop
      // test below instead of counting as bad data.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return status::bad;
      // Another round is needed only when a part ran out before the caller's buffer did: of 3 GiB
      // of input the first call is offered 2147483647 bytes, a later one the rest.
      if ((used == 0 && made == 0) || inLeft == 0 || outLeft == 0) return status::more;
    }
  }
  // zlib's data_type: 128 right after a block's end, plus the unused bits of the last byte taken, plus
  // 64 inside the final block.
  bool betweenBlocks() const override { return (z_.data_type & 0x1ff) == 128; }

 private:
  z_stream z_{};
  bool live_ = false;
};

#ifdef SF_HAVE_ISAL
class isalInflater final : public inflater {
 public:
  isalInflater() { isal_inflate_init(&s_); }
  bool reset() override {
    isal_inflate_reset(&s_);
    // Selects raw deflate, with no gzip or zlib wrapper to parse or verify.
    s_.crc_flag = IGZIP_DEFLATE;
    return true;
  }
  status run(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out, std::size_t& outLeft) override {
    for (;;) {
      const std::size_t inPart = std::min(inLeft, kPart), outPart = std::min(outLeft, kPart);
      s_.next_in = const_cast<std::uint8_t*>(in);
      s_.avail_in = static_cast<std::uint32_t>(inPart);
      s_.next_out = out;
      s_.avail_out = static_cast<std::uint32_t>(outPart);
      const int rc = isal::inflate(&s_);
      const std::size_t used = inPart - s_.avail_in, made = outPart - s_.avail_out;
      in += used;
      inLeft -= used;
      out += made;
      outLeft -= made;
      if (rc < 0) return status::bad;
      // The end shows in the block state, not in the return code; ISA-L enters this state once its
      // held-back output has been copied out.
      if (s_.block_state == ISAL_BLOCK_FINISH) return status::end;
      if ((used == 0 && made == 0) || inLeft == 0 || outLeft == 0) return status::more;
    }
  }
  bool betweenBlocks() const override {
    // Bits already read ahead, input kept in the temporary buffer or output not yet delivered
    // would each mean that decoding could not restart cleanly here.
    return s_.block_state == ISAL_BLOCK_NEW_HDR && s_.bfinal == 0 && s_.read_in_length == 0 && s_.tmp_in_size == 0 &&
           s_.tmp_out_valid == s_.tmp_out_processed;
  }

 private:
  inflate_state s_{};
};
#endif

}  // namespace

std::unique_ptr<inflater> inflater::make(engine e) {
#ifdef SF_HAVE_ISAL
  if (e == engine::isal) {
    auto d = std::make_unique<isalInflater>();
    d->reset();
    return d;
  }
#endif
  if (e != engine::zlib) return nullptr;
  auto d = std::make_unique<zlibInflater>();
  if (!d->init()) return nullptr;
  return d;
}

}  // namespace sf::zip
