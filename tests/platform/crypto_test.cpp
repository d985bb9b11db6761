/*
 * Checks the one-shot digest helpers against fixed MD5 and SHA-256 values, then the incremental
 * digest object against the one-shot result and a fixed value, and finally that random bytes
 * differ between calls.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace sf::platform {
namespace {

TEST(crypto, knownDigests) {
  struct row {
    std::string input, md5, sha256;
  };
  const row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
       "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
  };
  for (auto& r : rows) {
    EXPECT_EQ(md5Hex(r.input), r.md5) << r.input;
    EXPECT_EQ(sha256Hex(r.input), r.sha256) << r.input;
  }
}

TEST(crypto, streamingEqualsOneShot) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7);
  digest d(digest::kind::sha256);
  // 4093 is not a multiple of SHA-256's 64-byte block, so pieces end inside blocks and the digest
  // must carry the remainder over. substr clamps the last piece: 24 full ones leave 1768 bytes.
  for (std::size_t i = 0; i < data.size(); i += 4093) d.update(std::string_view(data).substr(i, 4093));
  EXPECT_EQ(d.hex(), sha256Hex(data));
  // One million "a": a long input crossing many internal blocks.
  digest m(digest::kind::md5);
  std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) m.update(chunk);
  EXPECT_EQ(m.hex(), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(crypto, randomBytesVary) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string b(16, '\0');
    ASSERT_TRUE(randomBytes(b.data(), b.size()));
    seen.insert(b);
  }
  // The set drops duplicates, so one repeated 16-byte value would leave fewer than 100.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace sf::platform
