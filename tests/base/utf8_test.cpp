#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sf::base {
namespace {

TEST(utf8, decodesAndEncodesEveryLength) {
  struct row {
    const char* bytes;
    char32_t rune;
  };
  const row rows[] = {{"A", U'A'},
                      {"\xC3\xA9", U'é'},
                      {"换", U'换'},
                      {"\xF0\x9F\x98\x80", U'\U0001F600'},
                      {"\xEF\xBF\xBF", 0xFFFF},
                      {"\xF4\x8F\xBF\xBF", 0x10FFFF}};
  for (const auto& r : rows) {
    std::string_view s = r.bytes;
    decoded d = decodeRune(s);
    EXPECT_TRUE(d.valid) << r.bytes;
    EXPECT_EQ(d.rune, r.rune) << r.bytes;
    EXPECT_EQ(d.size, s.size()) << r.bytes;
    EXPECT_EQ(encodeRune(r.rune), s);
  }
}

TEST(utf8, rejectsMalformedSequencesOneByteAtATime) {
  const char* bad[] = {
      "\x80",              // stray continuation
      "\xC0\xAF",          // overlong "/"
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong three-byte
      "\xED\xA0\x80",      // surrogate D800
      "\xF0\x80\x80\xAF",  // overlong four-byte
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte never used
      "\xE6\x8D",          // truncated 换
      "\xE6\x41\x41",      // lead byte followed by ASCII
      "\xFF",
  };
  for (const char* b : bad) {
    std::string_view s = b;
    decoded d = decodeRune(s);
    EXPECT_FALSE(d.valid) << testing::PrintToString(s);
    EXPECT_EQ(d.rune, kReplacement);
    EXPECT_EQ(d.size, 1u);
    EXPECT_FALSE(isValidUtf8(s));
    EXPECT_EQ(runeCount(s), s.size()) << "each invalid byte counts as one character";
  }
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("栎舟 · 换盘工作台 😀"));
  EXPECT_EQ(decodeRune("").size, 0u);
}

TEST(utf8, encodingReplacesNonCharacters) {
  EXPECT_EQ(encodeRune(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encodeRune(0x110000), "\xEF\xBF\xBD");
}

TEST(utf8, sanitizeReplacesOnlyInvalidBytes) {
  EXPECT_EQ(sanitize("a\xFF"
                     "b换\xE6\x8D"),
            "a\xEF\xBF\xBD"
            "b换\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(sanitize("完好 ok"), "完好 ok");
}

TEST(utf8, countsAndTruncatesByCharacters) {
  std::string_view name = "栎舟换盘工作台A😀";
  EXPECT_EQ(name.size(), 7u * 3 + 1 + 4);
  EXPECT_EQ(runeCount(name), 9u);
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(truncateRunes(name, 2), "栎舟");
  EXPECT_EQ(truncateRunes(name, 8), "栎舟换盘工作台A");
  EXPECT_EQ(truncateRunes(name, 9), name);
  EXPECT_EQ(truncateRunes(name, 100), name);
  EXPECT_EQ(truncateRunes(name, 0), "");
  EXPECT_EQ(truncateRunes("a\xFF\xFFz", 2), "a\xFF");
}

TEST(utf8, simpleCaseFolding) {
  struct row {
    const char* in;
    const char* folded;
  };
  const row rows[] = {
      {"ABC xyz 09", "abc xyz 09"},
      {"ΣΑΣ", "σασ"},
      {"ς", "σ"},  // final sigma folds to sigma (status C)
      {"ẞ", "ß"},  // capital sharp s: simple folding (S), not "ss" (F)
      {"ß", "ß"},  // only a full folding exists
      {"ПРИВЕТ Ёж", "привет ёж"},
      {"ＡＢＣ", "ａｂｃ"},                  // fullwidth
      {"İ", "İ"},                            // only full (F) and Turkic (T) foldings exist
      {"I", "i"},                            // not the Turkic dotless ı
      {"\u212A", "k"},                       // Kelvin sign
      {"µ", "μ"},                            // micro sign folds to Greek mu
      {"\U00010400", "\U00010428"},          // Deseret, beyond the BMP
      {"切片管理 ① Ⅻ Ⓛ", "切片管理 ① ⅻ ⓛ"},  // Roman numerals and circled letters have case
      {"a\xFF"
       "B",
       "a\xFF"
       "b"},  // invalid bytes pass through
  };
  for (const auto& r : rows) EXPECT_EQ(fold(r.in), r.folded) << r.in;
}

TEST(utf8, simpleLowerCase) {
  struct row {
    const char* in;
    const char* lowered;
  };
  const row rows[] = {
      {"Hello WORLD", "hello world"},
      {"ΣΑΣ ς", "σασ ς"},  // lower-casing keeps the final sigma
      {"ẞ", "ß"},
      {"İ", "i"},  // simple lower mapping of dotted capital I
      {"Ｔ１", "ｔ１"},
      {"ǅ", "ǆ"},  // title case letter
      {"中文名称", "中文名称"},
      {"\u212A", "k"},
  };
  for (const auto& r : rows) EXPECT_EQ(lower(r.in), r.lowered) << r.in;
}

TEST(utf8, tablesAgreeWithSpotChecksAcrossTheRange) {
  EXPECT_EQ(foldRune(U'Ā'), U'ā');  // stride-2 run start
  EXPECT_EQ(foldRune(U'ā'), U'ā');  // the odd member of that run is unmapped
  EXPECT_EQ(foldRune(U'Ů'), U'ů');
  EXPECT_EQ(foldRune(0x1E921), 0x1E943);  // Adlam, the last block with case
  EXPECT_EQ(foldRune(0x10FFFF), 0x10FFFFu);
  EXPECT_EQ(foldRune(0), 0u);
  EXPECT_EQ(lowerRune(U'Ω'), U'ω');
  EXPECT_EQ(lowerRune(U'\u2126'), U'ω');  // Ohm sign
}

TEST(utf8, equalFoldIgnoresCaseOnly) {
  EXPECT_TRUE(equalFold("Category A", "category a"));
  EXPECT_TRUE(equalFold("ΟΔΥΣΣΕΥΣ", "οδυσσευς"));  // final sigma on the right
  EXPECT_TRUE(equalFold("ＰＬＡ", "ｐｌａ"));
  EXPECT_TRUE(equalFold("", ""));
  EXPECT_FALSE(equalFold("ß", "ss"));
  EXPECT_FALSE(equalFold("分类", "分类 "));
  EXPECT_FALSE(equalFold("a\xFF", "a\xFE"));
}

}  // namespace
}  // namespace sf::base
