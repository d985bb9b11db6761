/*
 * Pins down the base64 encoder and decoder with fixed vectors, round trips and malformed input.
 * The decoder skips line breaks and ignores unused low bits, but refuses other stray characters
 * and wrong padding, naming a byte position in the error.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace sf::base {
namespace {

TEST(base64, rfc4648Vectors) {
  struct row {
    const char* plain;
    const char* encoded;
  };
  const row rows[] = {{"", ""},
                      {"f", "Zg=="},
                      {"fo", "Zm8="},
                      {"foo", "Zm9v"},
                      {"foob", "Zm9vYg=="},
                      {"fooba", "Zm9vYmE="},
                      {"foobar", "Zm9vYmFy"}};
  for (const auto& r : rows) {
    EXPECT_EQ(base64Encode(r.plain), r.encoded);
    auto back = base64Decode(r.encoded);
    ASSERT_TRUE(back) << r.encoded;
    EXPECT_EQ(*back, r.plain);
  }
}

TEST(base64, everyByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::mt19937 rng(1);
  // Lengths 0 to 69 give each remainder by 3, so each form of padding is met.
  for (std::size_t n = 0; n < 70; ++n) {
    // The start is at most 127 and the length at most 69, so the piece ends by byte 196 and substr
    // never cuts it short.
    std::string bytes = all.substr(rng() % 128, n);
    auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back);
    ASSERT_EQ(*back, bytes);
  }
  // The four 6-bit groups are 63, 63, 59 and 61, which also covers the slash of the alphabet.
  EXPECT_EQ(base64Encode("\xFF\xFE\xFD"), "//79");
}

TEST(base64, lineBreaksAreIgnored) {
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  EXPECT_EQ(base64Decode("Zm\n9vYg=\r\n=\n"), "foob");
  EXPECT_EQ(base64Decode("\n\r\n"), "");
}

TEST(base64, unusedLowBitsAreNotChecked) {
  // h is 33 where the encoder writes g, 32. The first two bits complete the f; the extra 1 lies in
  // the four bits left over.
  EXPECT_EQ(base64Decode("Zh=="), "f");
  EXPECT_EQ(base64Decode("Zm9="), "fo");
}

TEST(base64, rejectsBadCharactersAndPadding) {
  struct row {
    const char* text;
    std::size_t at;  // the byte the error names
  };
  const row rows[] = {
      {"Zm9v YmFy", 4},                                                   // spaces are not line breaks
      {"Zm9v\tYmFy", 4}, {"Zm9-", 3},                                     // URL alphabet
      {"Zm9_", 3},       {"Zg", 0},                                       // padding missing
      {"Zm8", 0},        {"Z", 0},         {"Zg=", 3},                    // half the padding
      {"Z===", 1},       {"====", 0},      {"=Zg=", 0}, {"Zg==Zg==", 4},  // data after padding
      {"Zm9=v", 4},      {"Zm9vYmFy=", 8}, {"Zg=A", 2}, {"Zm9v\xC3\xA9", 4},
  };
  for (const auto& r : rows) {
    auto got = base64Decode(r.text);
    EXPECT_FALSE(got) << r.text;
    if (!got) {
      EXPECT_EQ(got.error().message, "illegal base64 data at input byte " + std::to_string(r.at)) << r.text;
    }
  }
}

}  // namespace
}  // namespace sf::base
