/*
 * Checks how serveFile answers requests for one 1000-byte file on disk, and how HTTP dates are
 * written and read. The fixture writes the file anew for each test. serve() builds a request from
 * a method and headers, runs serveFile into a memoryResponse and hands that back, so tests compare
 * the code, body and headers as sent. Tests that need a response header set beforehand, or another
 * path, call serveFile themselves.
 */
#include "http/serve.h"

#include <gtest/gtest.h>

#include "http/httptime.h"
#include "http/mediatype.h"
#include "http/multipart.h"
#include "http/request.h"
#include "http/response.h"
#include "support/temp.h"

namespace sf::http {
namespace {

using namespace std::chrono;

class ServeFile : public testing::Test {
 protected:
  void SetUp() override {
    // Byte i is the letter i % 26 places after a, so content shows its offset: bytes 10 and 11 are
    // k and l.
    for (int i = 0; i < 1000; ++i) data_ += static_cast<char>('a' + i % 26);
    path_ = tmp_ / "输出.gcode.3mf";
    test::writeAll(path_, data_);
    // A fixed modification time keeps the conditional cases exact.
    std::filesystem::last_write_time(path_, file_clock::from_sys(sys_seconds(seconds(1700000000))));
  }

  memoryResponse serve(std::string method, std::map<std::string, std::string> hdrs, std::string_view name = {}) {
    auto r = request::make(method, "/download?id=x").value();
    for (auto& [k, v] : hdrs) r.header.set(k, v);
    memoryResponse w;
    serveFile(w, r, path_, name);
    return w;
  }

  test::tempDir tmp_;
  std::filesystem::path path_;
  std::string data_;
};

// The HTTP date for 1700000000, the time SetUp gives the file; change both together.
constexpr std::string_view kModified = "Tue, 14 Nov 2023 22:13:20 GMT";

// With If-None-Match present the equal If-Modified-Since date is not used, so a tag that does not
// match gives 200, not 304. An If-Range date that differs drops the Range. Ranges that add up to
// more than the file, 2 x 1000 bytes here, give the whole file.
TEST_F(ServeFile, AnswersRangesAndConditions) {
  // Ends past the file are clipped, so 990-5000 gives 990-999, and a suffix counts from the end,
  // so -5 starts at 995. A start of 1000 is one past the last byte and gives 416 with the size in
  // Content-Range; a malformed range gives 416 with no such value.
  struct row {
    const char* what;
    std::string method;
    std::map<std::string, std::string> hdrs;
    int code;
    std::string body;
    std::string contentRange;
  } rows[] = {
      {"whole file", "GET", {}, 200, data_, ""},
      {"head", "HEAD", {}, 200, "", ""},
      {"range", "GET", {{"Range", "bytes=10-19"}}, 206, data_.substr(10, 10), "bytes 10-19/1000"},
      {"end clipped", "GET", {{"Range", "bytes=990-5000"}}, 206, data_.substr(990), "bytes 990-999/1000"},
      {"suffix", "GET", {{"Range", "bytes=-5"}}, 206, data_.substr(995), "bytes 995-999/1000"},
      {"suffix longer than file", "GET", {{"Range", "bytes=-5000"}}, 206, data_, "bytes 0-999/1000"},
      {"open range", "GET", {{"Range", "bytes=998-"}}, 206, data_.substr(998), "bytes 998-999/1000"},
      {"unsatisfiable", "GET", {{"Range", "bytes=1000-"}}, 416, "invalid range: failed to overlap\n", "bytes */1000"},
      {"malformed range", "GET", {{"Range", "bytes=5-2"}}, 416, "invalid range\n", ""},
      {"other unit", "GET", {{"Range", "items=1-2"}}, 416, "invalid range\n", ""},
      {"not modified", "GET", {{"If-Modified-Since", std::string(kModified)}}, 304, "", ""},
      {"modified since", "GET", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}}, 200, data_, ""},
      {"asctime date", "GET", {{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304, "", ""},
      {"unparsable date ignored", "GET", {{"If-Modified-Since", "yesterday"}}, 200, data_, ""},
      {"none-match star", "GET", {{"If-None-Match", "*"}}, 304, "", ""},
      {"none-match tag",
       "GET",
       {{"If-None-Match", "\"abc\""}, {"If-Modified-Since", std::string(kModified)}},
       200,
       data_,
       ""},
      {"if-match tag fails", "GET", {{"If-Match", "\"abc\""}}, 412, "", ""},
      {"if-match star", "GET", {{"If-Match", "*"}}, 200, data_, ""},
      {"unmodified since earlier", "GET", {{"If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}}, 412, "", ""},
      {"if-range same date",
       "GET",
       {{"Range", "bytes=0-1"}, {"If-Range", std::string(kModified)}},
       206,
       "ab",
       "bytes 0-1/1000"},
      {"if-range other date",
       "GET",
       {{"Range", "bytes=0-1"}, {"If-Range", "Mon, 13 Nov 2023 22:13:20 GMT"}},
       200,
       data_,
       ""},
      {"overlapping ranges larger than file", "GET", {{"Range", "bytes=0-999,0-999"}}, 200, data_, ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto w = serve(r.method, r.hdrs);
    EXPECT_EQ(w.code(), r.code);
    EXPECT_EQ(w.body(), r.body);
    EXPECT_EQ(w.sentHeader().get("Content-Range"), r.contentRange);
    if (r.code == 200 || r.code == 206) {
      EXPECT_EQ(w.sentHeader().get("Accept-Ranges"), "bytes");
      // HEAD sends no body but must announce the 1000 bytes a GET would send.
      EXPECT_EQ(w.sentHeader().get("Content-Length"),
                std::to_string(r.method == "HEAD" ? data_.size() : r.body.size()));
      EXPECT_EQ(w.sentHeader().get("Last-Modified"), kModified);
    }
    if (r.code == 304) {
      EXPECT_FALSE(w.sentHeader().has("Content-Type"));
    }
  }
}

TEST_F(ServeFile, SeveralRangesAnswerMultipartByteranges) {
  // The two ranges come back as two parts in the order asked for, each with its own Content-Range.
  // The boundary is read from the Content-Type, so the test does not depend on its value.
  auto w = serve("GET", {{"Range", "bytes=0-2, 10-11"}});
  ASSERT_EQ(w.code(), 206);
  // The length covers the boundaries and part headers too, not just the 5 bytes asked for.
  EXPECT_EQ(w.sentHeader().get("Content-Length"), std::to_string(w.body().size()));
  auto ct = parseMediaType(w.sentHeader().get("Content-Type"));
  ASSERT_TRUE(ct);
  EXPECT_EQ(ct->type, "multipart/byteranges");
  stringReader body(w.body());
  multipartReader parts(body, ct->params["boundary"]);
  std::vector<std::string> seen;
  while (parts.next().value()) {
    seen.push_back(parts.partHeader().get("Content-Range") + " " + readAll(parts, 100).value());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"bytes 0-2/1000 abc", "bytes 10-11/1000 kl"}));
}

TEST_F(ServeFile, ContentTypeFromNameSniffingOrCaller) {
  EXPECT_EQ(serve("GET", {}).sentHeader().get("Content-Type"),
            "application/vnd.ms-package.3dmanufacturing-3dmodel+xml");
  EXPECT_EQ(serve("GET", {}, "page.HTML").sentHeader().get("Content-Type"), "text/html; charset=utf-8");
  // Without an extension the type comes from the content, which is all lower-case letters and so
  // passes as text.
  EXPECT_EQ(serve("GET", {}, "no-extension").sentHeader().get("Content-Type"), "text/plain; charset=utf-8");

  auto r = request::make("GET", "/").value();
  memoryResponse w;
  // This has to be set before serveFile runs, which then keeps it instead of working out a type
  // from the path.
  w.header().set("Content-Type", "application/octet-stream");
  w.header().set("Content-Disposition", attachment("切片 盘.gcode.3mf"));
  serveFile(w, r, path_);
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(w.body(), data_);
}

TEST_F(ServeFile, MissingFileOrFolderIsNotFound) {
  // A folder exists on disk but gets the same 404 and body as a missing file.
  for (auto p : {tmp_ / "missing.3mf", tmp_.path()}) {
    auto r = request::make("GET", "/").value();
    memoryResponse w;
    serveFile(w, r, p);
    EXPECT_EQ(w.code(), 404);
    EXPECT_EQ(w.body(), "404 page not found\n");
  }
}

TEST_F(ServeFile, EmptyFileIgnoresRange) {
  // Overwriting the file also changes the modification time set in SetUp, so no date is checked
  // here. No range can overlap 0 bytes, yet the answer is 200 with an empty body, not 416.
  test::writeAll(path_, "");
  auto w = serve("GET", {{"Range", "bytes=0-10"}});
  EXPECT_EQ(w.code(), 200);
  EXPECT_EQ(w.body(), "");
  EXPECT_EQ(w.sentHeader().get("Content-Length"), "0");
}

TEST(HttpTime, FormatsAndParsesTheThreeForms) {
  auto t = sys_seconds(seconds(784111777));
  EXPECT_EQ(formatHttpTime(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpTime("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  // The two-digit year 94 reads as 1994.
  EXPECT_EQ(parseHttpTime("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  // This form pads a one-digit day with a space, hence the two blanks.
  EXPECT_EQ(parseHttpTime("Sun Nov  6 08:49:37 1994"), t);
  // A day the month lacks is refused, not rolled over into March.
  EXPECT_FALSE(parseHttpTime("Sun, 31 Feb 1994 08:49:37 GMT"));
  EXPECT_FALSE(parseHttpTime("Sun, 06 Nov 1994 08:49:37 UTC"));
}

}  // namespace
}  // namespace sf::http
