/*
 * Checks the helpers that read loosely typed JSON as text, integers, non-negative reals, rows and
 * titles, along with the parser that guards them. Most tests walk a table of inputs and expected
 * results, so a new case is usually one more row. The readers answer a wrong type with an empty or
 * zero result, while parseJson reports a refusal through its return value. The row and id tests
 * also check that results point into the document, and the clone test that a copy shares nothing
 * with it.
 */
#include "doc/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/numeric.h"
#include "doc/json.h"

namespace sf::doc {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// A text that does not parse is recorded as a failure and read as null, so the rest of a table
// still runs.
json parsed(std::string_view text) {
  auto v = parseJson(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json();
}

// Whole reals lose their decimal point and negative zero its sign. Exponents start at 1e21 on the
// large side, and on the small side 0.0001 is still plain while 0.00001 is not. Arrays and objects
// come out as compact JSON, with object keys sorted.
TEST(values, textForms) {
  struct {
    json v;
    std::string want;
  } cases[] = {
      {json(), ""},
      {"文本 as is", "文本 as is"},
      {true, "true"},
      {false, "false"},
      {3.0, "3"},
      {-2.0, "-2"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {812345678.0, "812345678"},  // a timestamp read back as a real keeps all digits
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {json(std::int64_t{-7}), "-7"},
      {json(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {parsed(R"([1,"a"])"), R"([1,"a"])"},
      {parsed(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"},
  };
  for (auto& c : cases) EXPECT_EQ(text(c.v), c.want) << c.v.dump();
  EXPECT_EQ(str(json()), "");
}

// Reals are cut toward zero, and values beyond 64 bits stop at the nearest limit. Text must be one
// optional sign and digits only, so the real 2.9 gives 2 but the text "7.5" gives 0.
TEST(values, num) {
  struct {
    json v;
    std::int64_t want;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {json(), 0},
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"abc", 0},
      {"", 0},
      {" 7", 0},
      {"7.5", 0},
      {"+-7", 0},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
      {"-9223372036854775808", kMin},
      {1e30, kMax},
      {-1e30, kMin},
      {json(std::uint64_t{18446744073709551615ull}), kMax},
      {true, 0},
      {parsed("[1]"), 0},
      {parsed("12"), 12},
      {parsed("1.0e2"), 100},
  };
  for (auto& c : cases) EXPECT_EQ(num(c.v), c.want) << c.v.dump();
}

// Negative, non-finite and overflowing values all become 0, and so does text with a space on
// either side. Unlike num, exponents and fractions in text are read.
TEST(values, valAndNumeric) {
  struct {
    json v;
    double want;
  } cases[] = {
      {12.5, 12.5}, {"12.5", 12.5}, {"-3", 0},   {-3, 0},        {"1e400", 0}, {"NaN", 0},
      {"inf", 0},   {"", 0},        {json(), 0}, {"abc", 0},     {"0x10", 0},  {" 1", 0},
      {"+2", 2},    {"1e3", 1000},  {true, 0},   {json(7), 7.0}, {"-0", 0},    {"1.5 ", 0},
  };
  for (auto& c : cases) EXPECT_EQ(val(c.v), c.want) << c.v.dump();
  EXPECT_EQ(base::numeric("12.5"), 12.5);
  // Too small for a double, so it underflows to 0.
  EXPECT_EQ(base::numeric("1e-400"), 0);
}

TEST(values, rowsSkipNonObjectsAndReferToTheDocument) {
  json doc = parsed(R"({"list":[{"id":"A"},3,"x",null,{"id":"B"}],"other":{"id":"A"}})");
  auto r = rows(doc["list"]);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(str(at(*r[0], "id")), "A");
  EXPECT_EQ(str(at(*r[1], "id")), "B");
  (*r[1])["seen"] = true;
  // The second row is element 4 of the list, because 3, "x" and null were skipped; the write made
  // through the pointer shows up there.
  EXPECT_EQ(doc["list"][4]["seen"], true) << "rows point into the document";

  // A lone object is not taken as a list of one row, even though it has an id.
  EXPECT_TRUE(rows(at(doc, "other")).empty());
  EXPECT_TRUE(rows(at(doc, "missing")).empty());
  const json textValue = "text";
  EXPECT_TRUE(rows(textValue).empty());
  // The document is not const here, so looking up the key with operator[] would have added it as
  // null.
  EXPECT_FALSE(doc.contains("missing")) << "reading never inserts";
}

TEST(values, byIDMatchesExactText) {
  const json list = parsed(R"([5,{"id":"abc-1"},{"id":"ABC-1","n":1},{"id":"ABC-1","n":2},{"id":7}])");
  auto* hit = byID(list, "ABC-1");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(num(at(*hit, "n")), 1) << "the first match wins";
  // The result is the address of the stored element itself, not of a copy.
  EXPECT_EQ(byID(list, "abc-1"), &list[1]);
  EXPECT_EQ(byID(list, "Abc-1"), nullptr) << "stored ids are compared exactly";
  ASSERT_NE(byID(list, "7"), nullptr) << "a numeric id matches its text";
  EXPECT_EQ(byID(list, ""), nullptr);
  EXPECT_EQ(byID(at(list, "missing"), "x"), nullptr);
}

// The order is customName, name, filename. A null or empty value falls through to the next, a
// number is shown as its text, and a value that is no object has an empty title.
TEST(values, titlePrecedence) {
  struct {
    const char* doc;
    const char* want;
  } cases[] = {
      {R"({"customName":"自定义","name":"名","filename":"f.3mf"})", "自定义"},
      {R"({"customName":"","name":"名","filename":"f.3mf"})", "名"},
      {R"({"name":"","filename":"f.3mf"})", "f.3mf"},
      {R"({"customName":null,"filename":"f.3mf"})", "f.3mf"},
      {R"({"name":12})", "12"},
      {R"({})", ""},
      {R"([])", ""},
  };
  for (auto& c : cases) EXPECT_EQ(title(parsed(c.doc)), c.want) << c.doc;
}

TEST(values, liststr) {
  EXPECT_EQ(liststr(parsed(R"(["a","红"])")), (std::vector<std::string>{"a", "红"}));
  // A null keeps its place as an empty string, so positions still match the source list.
  EXPECT_EQ(liststr(parsed(R"(["a",null,2.0,true])")), (std::vector<std::string>{"a", "", "2", "true"}));
  EXPECT_TRUE(liststr(parsed(R"("a")")).empty());
  EXPECT_TRUE(liststr(json()).empty());
  EXPECT_TRUE(liststr(parsed(R"({"a":"b"})")).empty());
}

TEST(values, cloneIsDeepAndSafe) {
  json original = parsed(R"({"a":{"b":[1,2]}})");
  json copy = clone(original);
  copy["a"]["b"].push_back(3);
  EXPECT_EQ(original["a"]["b"].size(), 2u);
  EXPECT_EQ(copy["a"]["b"].size(), 3u);

  json bad = json::object();
  bad["t"] = std::string("\xff\xfe");
  // Each of the two bad bytes becomes its own U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(clone(bad)["t"], "\xEF\xBF\xBD\xEF\xBF\xBD") << "invalid UTF-8 is replaced, never thrown";
  // Anything but an object clones to an empty object.
  EXPECT_EQ(clone(json(3)), json::object());
}

TEST(values, parseJsonRefusesHostileInput) {
  // The brackets are never closed, so the text is also bad syntax; checking the message proves
  // that the depth limit refused it.
  std::string deep(100000, '[');
  auto r = parseJson(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("嵌套"), std::string::npos);

  std::string deepObject;
  // All 600 levels are closed again and the text is valid JSON, so only the depth limit can refuse
  // it.
  for (int i = 0; i < 600; ++i) deepObject += "{\"a\":";
  EXPECT_FALSE(parseJson(deepObject + "1" + std::string(600, '}')));

  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parseJson(ok)) << "the limit itself is allowed";
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseJson("[\"" + std::string(10000, '[') + "\\\"\"]"));

  for (auto text : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xff\""}) EXPECT_FALSE(parseJson(text)) << text;
}

}  // namespace
}  // namespace sf::doc
