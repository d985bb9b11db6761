#include "gcode/background_digest.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/crypto.h"

namespace sf::gcode {
namespace {

// Tiny buffers force every hand-over path: partial fills, exact fills, waits for a free buffer.
TEST(backgroundDigest, matchesTheDigestOfTheWholeStream) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "G1 X" + std::to_string(i % 97) + " Y" + std::to_string(i) + "\n";
  for (std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(bufferSize);
    backgroundDigest d(2, bufferSize);
    std::size_t at = 0, step = 1;
    while (at < text.size()) {
      // Alternate copying in with filling the room directly.
      std::size_t k = std::min(step, text.size() - at);
      if (step % 2 == 0) {
        d.update(std::string_view(text).substr(at, k));
      } else {
        auto room = d.room();
        ASSERT_FALSE(room.empty());
        k = std::min(k, room.size());
        std::memcpy(room.data(), text.data() + at, k);
        d.commit(k);
      }
      at += k;
      step = step * 3 % 1001 + 1;
    }
    EXPECT_EQ(d.hex(), platform::md5Hex(text));
  }
  EXPECT_EQ(backgroundDigest().hex(), platform::md5Hex(""));
  {
    backgroundDigest abandoned(2, 4);
    abandoned.update("abandoned before the end");  // the destructor stops the thread without hex()
  }
}

}  // namespace
}  // namespace sf::gcode
