/*
 * Checks conversion between UTF-8 text and std::wstring in both directions. The wide form follows
 * the platform: UTF-16 units where wchar_t has two bytes, whole code points elsewhere, so expected
 * lengths differ.
 */
#include "base/wide.h"

#include <gtest/gtest.h>

#include <string>

namespace sf::base {
namespace {

using namespace std::string_literals;

TEST(wide, chineseAndEmojiRoundTrip) {
  std::string text = "栎舟 · 换盘工作台 😀 A1";
  std::wstring w = wide(text);
  if (sizeof(wchar_t) == 2) {
    // The emoji is a surrogate pair in UTF-16.
    auto at = w.find(static_cast<wchar_t>(0xD83D));
    ASSERT_NE(at, std::wstring::npos);
    EXPECT_EQ(static_cast<unsigned>(w[at + 1]), 0xDE00u);
    // Fifteen characters, with the emoji taking two units: 14 + 2 = 16.
    EXPECT_EQ(w.size(), 16u);
  } else {
    EXPECT_EQ(w.size(), 15u);
    EXPECT_NE(w.find(static_cast<wchar_t>(0x1F600)), std::wstring::npos);
  }
  EXPECT_EQ(w[0], static_cast<wchar_t>(0x680E));  // 栎
  EXPECT_EQ(narrow(w), text);
  EXPECT_EQ(wide(""), L"");
  EXPECT_EQ(narrow(L""), "");
}

TEST(wide, invalidBytesBecomeReplacementCharacters) {
  std::wstring w = wide(
      "a\xFF"
      "b\xE6\x8D");
  // The cut-off three-byte sequence E6 8D gives two replacements, one per byte, not one for the
  // pair.
  EXPECT_EQ(w, (std::wstring{L'a', 0xFFFD, L'b', 0xFFFD, 0xFFFD}));
}

TEST(wide, loneSurrogatesNarrowToReplacementCharacters) {
  std::wstring high{L'x', static_cast<wchar_t>(0xD83D)};
  EXPECT_EQ(narrow(high), "x\xEF\xBF\xBD");
  std::wstring low{static_cast<wchar_t>(0xDE00), L'y'};
  EXPECT_EQ(narrow(low), "\xEF\xBF\xBDy");
  std::wstring reversed{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)};
  EXPECT_EQ(narrow(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::wstring pair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(narrow(pair), "😀");
}

TEST(wide, wideZRefusesTextWithNul) {
  // The s suffix keeps the literal's full length; a plain const char* would end at the NUL and
  // hide it.
  EXPECT_FALSE(wideZ("a\0b"s));
  EXPECT_FALSE(wideZ("\0"s));
  auto w = wideZ("切片.3mf");
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, wide("切片.3mf"));
  EXPECT_EQ(wideZ(""), std::wstring());
}

}  // namespace
}  // namespace sf::base
