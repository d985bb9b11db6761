/*
 * Checks how request text becomes data: targets, query strings, header names and cookies. The
 * tests share no state. Those for targets and queries call the parsing functions directly, while
 * the last one goes through a request, which brings host, path, query and cookies together.
 */
#include "http/url.h"

#include <gtest/gtest.h>

#include "http/headers.h"
#include "http/request.h"

namespace sf::http {
namespace {

// In the path %20 becomes a space while + stays a plus, and a # is kept as part of it. The scheme
// is turned to lower case.
TEST(RequestUri, ParsesPathsAndAbsoluteUrls) {
  struct row {
    std::string raw, scheme, host, path, rawQuery;
  } rows[] = {
      {"/", "", "", "/", ""},
      {"/action?key=abc", "", "", "/action", "key=abc"},
      {"/a%20b/c+d?x", "", "", "/a b/c+d", "x"},
      {"//evil.example/x", "", "", "//evil.example/x", ""},  // no host without a scheme
      {"HTTP://desktop.invalid/?page=queue&id=1", "http", "desktop.invalid", "/", "page=queue&id=1"},
      {"http://desktop.invalid", "http", "desktop.invalid", "", ""},
      {"http://127.0.0.1:8790/x", "http", "127.0.0.1:8790", "/x", ""},
      {"http://[::1]:80/", "http", "[::1]:80", "/", ""},
      {"/p#frag", "", "", "/p#frag", ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.raw);
    auto u = parseRequestUri(r.raw);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, r.scheme);
    EXPECT_EQ(u->host, r.host);
    EXPECT_EQ(u->path, r.path);
    EXPECT_EQ(u->rawQuery, r.rawQuery);
  }
  // An empty query and no query both leave rawQuery empty; forceQuery tells them apart, so
  // requestUri can give the ? back.
  auto forced = parseRequestUri("/x?");
  ASSERT_TRUE(forced);
  EXPECT_TRUE(forced->forceQuery);
  EXPECT_EQ(forced->requestUri(), "/x?");
  // With no slash after the scheme, the rest goes to opaque instead of host and path.
  auto opaque = parseRequestUri("mailto:someone");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->opaque, "someone");
}

TEST(RequestUri, RejectsMalformedTargets) {
  // The NUL case needs its length of 6: built from the plain literal, the string would end at
  // /nul, which has nothing wrong with it.
  for (const std::string& raw : std::vector<std::string>{
           "", "relative/path", "?q=1", ":/x", "/bad%zzescape", "/trailing%2", "/ctl\x01", std::string("/nul\0x", 6),
           "/del\x7f", "http://host:port/", "http://ho st/", "http://[::1/", "http://a/b\n"}) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(parseRequestUri(raw).has_value());
  }
}

TEST(Query, ParsesWebFormRules) {
  // A plain + decodes to a space and %2B to a plus, so a+b%2Bc gives "a b+c". A name without =
  // gets an empty value like one with nothing after it, and the doubled & is no error.
  auto v = parseQuery("page=queue&q=a+b%2Bc&q=%E7%9B%98&empty=&bare&&id=1");
  ASSERT_TRUE(v);
  EXPECT_EQ(firstValue(*v, "page"), "queue");
  EXPECT_EQ((*v)["q"], (std::vector<std::string>{"a b+c", "盘"}));
  EXPECT_EQ((*v)["empty"], std::vector<std::string>{""});
  EXPECT_EQ((*v)["bare"], std::vector<std::string>{""});
  EXPECT_EQ(firstValue(*v, "missing"), "");
  EXPECT_EQ(lastValue(*v, "q"), "盘");
  EXPECT_EQ(lastValue(*v, "missing"), "");
}

// A form's action is its last "act": the submitting button's, when it names one, follows the form's own.
TEST(Query, ActionAndValueOfATarget) {
  EXPECT_EQ(actionOf(*parseQuery("act=export&page=queue&act=exportOptions")), "exportOptions");
  EXPECT_EQ(actionOf(*parseQuery("act=export&page=queue")), "export");
  EXPECT_EQ(actionOf(*parseQuery("page=queue")), "");
  // queryValue takes the first match, where actionOf takes the last, and compares whole names, so
  // pages does not answer for page. Absent and empty values both give an empty string.
  struct row {
    std::string_view target, name, want;
  } rows[] = {{"/?page=result&id=X", "page", "result"},
              {"/?id=X&page=a&page=b", "page", "a"},
              {"/?page=", "page", ""},
              {"/", "page", ""},
              {"/?pages=q", "page", ""},
              {"/?page=%E7%9B%98", "page", "盘"}};
  for (const auto& r : rows) EXPECT_EQ(queryValue(r.target, r.name), r.want) << r.target;
}

TEST(Query, KeepsGoingAfterBadPairsAndReportsTheFirst) {
  values v;
  // The bad escapes in b's value and in the name %G, and the semicolon in c=3;d=4, spoil only
  // their own pairs. The pairs a and e still reach v although the result is an error.
  auto r = parseQueryInto("a=1&b=%zz&c=3;d=4&%G=5&e=5", v);
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(v, (values{{"a", {"1"}}, {"e", {"5"}}}));
  EXPECT_FALSE(parseQuery("x=%").has_value());
  // queryValues gives the good pairs and drops the error.
  EXPECT_EQ(queryValues("id=7&bad=%"), (values{{"id", {"7"}}}));
}

TEST(Query, EncodesSortedAndRoundTrips) {
  values v{{"z", {"last"}}, {"act", {"add queue", "两 & 三"}}, {"a=b", {"100%"}}};
  auto text = encodeValues(v);
  // Names come out sorted: = sorts before c, so a=b precedes act. These 24 characters end inside
  // "queue"; the round trip below covers the rest.
  EXPECT_EQ(text.substr(0, 24), "a%3Db=100%25&act=add+que");
  EXPECT_TRUE(text.ends_with("&z=last"));
  auto back = parseQuery(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_EQ(encodeValues({}), "");
}

TEST(Headers, CanonicalCaseInsensitiveMultiValued) {
  EXPECT_EQ(canonicalKey("content-type"), "Content-Type");
  EXPECT_EQ(canonicalKey("X-CONTENT-type-OPTIONS"), "X-Content-Type-Options");
  EXPECT_EQ(canonicalKey("bad key"), "bad key");
  headers h;
  h.add("set-cookie", "a");
  h.add("Set-Cookie", "b");
  EXPECT_EQ(h.values("SET-COOKIE"), (std::vector<std::string>{"a", "b"}));
  h.set("set-cookie", "c");
  EXPECT_EQ(h.get("Set-Cookie"), "c");
  h.del("SET-cookie");
  EXPECT_FALSE(h.has("Set-Cookie"));
  EXPECT_EQ(h.get("Set-Cookie"), "");
}

TEST(Request, HostQueryAndCookies) {
  auto r = request::make("GET", "http://desktop.invalid/pic?id=AB&id=CD");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, "desktop.invalid");
  EXPECT_EQ(r->path(), "/pic");
  EXPECT_EQ(r->query()["id"], (std::vector<std::string>{"AB", "CD"}));
  r->addCookie("late", "v");
  // Blanks and quotes around a value are stripped. "bad name" has a space and broken has an
  // unclosed quote, so both are dropped without losing the others. Cookies keep the order they
  // were added in, and findCookie takes the first of the two that share a name.
  r->header.add("Cookie", " other=1; swapforge=\"tok1\" ; bad name=2");
  r->header.add("Cookie", "swapforge=tok2; broken=\"x;");
  auto c = r->findCookie("swapforge");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, "tok1");
  EXPECT_FALSE(r->findCookie("missing"));
  auto all = parseCookies(r->header);
  std::vector<std::string> names;
  for (auto& k : all) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"late", "other", "swapforge", "swapforge"}));
  char b;
  EXPECT_EQ(r->read(&b, 1).value(), 0u);  // no body reads as empty
  EXPECT_FALSE(request::make("GE T", "/"));
  EXPECT_FALSE(request::make("GET", "no-slash"));
}

}  // namespace
}  // namespace sf::http
