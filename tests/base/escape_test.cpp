/*
 * Checks the HTML, query and path escapers and the two unescapers with fixed tables. Query text is
 * also turned back, so each row there proves both directions, while broken percent escapes must
 * give an error that quotes the bad part.
 */
#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace sf::base {
namespace {

using namespace std::string_literals;

TEST(escape, htmlEscapesExactlyTheMarkupCharacters) {
  struct row {
    std::string in, out;
  };
  // The zero byte becomes U+FFFD, and the s suffix keeps it from ending the input early. The
  // expected text is split before b because b is a hex digit and would otherwise be read as part
  // of the \xBD escape.
  const row rows[] = {
      {"", ""},
      {R"(<a href="x">Tom & 'Jerry'</a>)", "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},  // escaping twice is visible
      {"a\0b"s,
       "a\xEF\xBF\xBD"
       "b"},
      {"切片 · 换盘/=+%\t\n", "切片 · 换盘/=+%\t\n"},
      {"\xFF\xFE", "\xFF\xFE"},  // invalid bytes are not this function's business
  };
  for (const auto& r : rows) EXPECT_EQ(htmlEscape(r.in), r.out) << r.in;
}

TEST(escape, queryEscapeAsWebFormsWriteIt) {
  struct row {
    std::string in, out;
  };
  const row rows[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"50%", "50%25"},
      {"x=1&y=/?#", "x%3D1%26y%3D%2F%3F%23"},
      {"切片", "%E5%88%87%E7%89%87"},
      {"a\0b"s, "a%00b"},
      {"\xFF", "%FF"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(queryEscape(r.in), r.out) << r.in;
    auto back = queryUnescape(r.out);
    ASSERT_TRUE(back) << r.out;
    EXPECT_EQ(*back, r.in);
  }
}

TEST(escape, queryUnescapeAcceptsLowerCaseHexAndRawBytes) {
  // Upper-case hex is what queryEscape writes, but both cases are read. A bare plus means a space,
  // so a real plus has to arrive as %2b.
  EXPECT_EQ(queryUnescape("%e5%88%87+%2b"), "切 +");
  EXPECT_EQ(queryUnescape("切 片"), "切 片");
}

TEST(escape, queryUnescapeRejectsBrokenEscapes) {
  for (const char* bad : {"%", "%4", "abc%", "%zz", "%4g", "a%%20", "%-1"}) {
    auto got = queryUnescape(bad);
    EXPECT_FALSE(got) << bad;
    if (!got) {
      EXPECT_NE(got.error().message.find("invalid URL escape"), std::string::npos);
    }
  }
  // The quoted part starts at the percent sign and leaves out what came before; at the end of the
  // text it is shorter than three characters.
  EXPECT_EQ(queryUnescape("%zz").error().message, "invalid URL escape \"%zz\"");
  EXPECT_EQ(queryUnescape("ab%4").error().message, "invalid URL escape \"%4\"");
}

TEST(escape, pathEscapeKeepsSegmentCharacters) {
  EXPECT_EQ(pathEscape("a b+c$&:=@"), "a%20b+c$&:=@");
  EXPECT_EQ(pathEscape("a/b;c,d?e#"), "a%2Fb%3Bc%2Cd%3Fe%23");
  EXPECT_EQ(pathEscape("队列.gcode.3mf"), "%E9%98%9F%E5%88%97.gcode.3mf");
  // Unlike in a query, a plus in a path stands for itself in both directions.
  EXPECT_EQ(pathUnescape("a%20b+c"), "a b+c");
  EXPECT_FALSE(pathUnescape("a%2"));
}

}  // namespace
}  // namespace sf::base
