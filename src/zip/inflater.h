// One raw deflate decoder, zlib's or ISA-L's, behind one face: the member reader and the restart
// inflater decode through it.
#pragma once

#include <cstddef>
#include <memory>

#include "zip/engine.h"

namespace sf::zip {

class inflater {
 public:
  enum class status {
    more,  // stopped with the input used up or the output full
    end,   // the final block is decoded and all of it handed out
    bad,   // not valid deflate data
  };

  // Null when the decoder cannot be set up (or the engine is not in this build).
  static std::unique_ptr<inflater> make(engine e);
  virtual ~inflater() = default;

  // Back to the start of a new stream.
  virtual bool reset() = 0;
  // Decodes from [in, in + inLeft) into [out, out + outLeft), advancing both, until the input is used up,
  // the output is full, the stream ends or the data is bad. Always tries once, even without input: the
  // end of a stream may already be waiting inside the decoder.
  virtual status run(const unsigned char*& in, std::size_t& inLeft, unsigned char*& out, std::size_t& outLeft) = 0;
  // After its input is used up: the decoder stands between two blocks, byte-aligned, holding back no
  // input, and the final block has not begun. Where a fully flushed piece ends.
  virtual bool betweenBlocks() const = 0;
};

}  // namespace sf::zip
