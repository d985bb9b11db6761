/*
 * Feeds multipart and URL-encoded bodies to the form parsers and checks fields, file parts, size
 * limits and what is left on disk. The helpers build part text with the fixed boundary XyZ, and
 * trickleReader hands it over in tiny pieces. File data within a shared memory budget stays in
 * memory; the rest goes to temporary files owned by the form. The writer tests join a
 * multipartWriter to a reader by a bounded pipe, with the writer on its own thread because a full
 * pipe blocks it.
 */
#include "http/form.h"

#include <gtest/gtest.h>

#include <thread>

#include "http/multipart.h"
#include "http/multipart_writer.h"
#include "http/pipe.h"
#include "http/request.h"
#include "platform/files.h"
#include "support/temp.h"

namespace sf::http {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Hands out 1 to 7 bytes per call, so every boundary and line end lands across read edges.
class trickleReader final : public bodyReader {
 public:
  explicit trickleReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    // The sizes run from 1 to 7 and start again, capped by the caller's buffer and by the data
    // left. When nothing is left the result is 0, which marks the end of the body.
    std::size_t k = std::min({n, data_.size() - pos_, 1 + step_++ % 7});
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0, step_ = 0;
};

// Builds one form field as part text. The CRLF at the end belongs to the delimiter that follows,
// not to the value, so parts can be joined directly and closed with "--XyZ--".
std::string field(std::string_view name, std::string_view value) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(value) +
         "\r\n";
}

// The file name goes in without escaping, so a caller sets the exact header bytes.
std::string filePartText(std::string_view name, std::string_view filename, std::string_view data) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
         std::string(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(data) + "\r\n";
}

// Reads a file part in full through open, the same way for data in memory and in a temporary file.
std::string contents(const filePart& f) {
  auto r = f.open();
  EXPECT_TRUE(r);
  return readAll(**r, UINT64_MAX).value();
}

// Bytes that look like the boundary without being it, spread through the data.
std::string trickyData(std::size_t n) {
  std::string out;
  const std::string_view pieces[] = {"\r\n--XyZX", "\r\n--Xy", "--XyZ", "\r\n-", "\n--XyZ", "abc\r\n", "\x00\xff"};
  // The letter separates the pieces, so a line end that closes one does not run into the next. The
  // loop may overshoot n, and resize then cuts the result to exactly n bytes.
  for (std::size_t i = 0; out.size() < n; ++i) {
    out += pieces[i % 7];
    out += static_cast<char>('a' + i % 26);
  }
  out.resize(n);
  return out;
}

std::size_t filesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(MultipartForm, FieldsAndSmallFilesWhateverTheReadSizes) {
  std::string tricky = trickyData(5000);
  // The text before the first boundary and the attachment part must leave no trace in the form.
  // File names lose their directories with either kind of slash, and repeated act values keep
  // their order, the empty one included.
  std::string body = "preamble to ignore\r\n" + field("csrf", "tok") + field("act", "import") + field("act", "") +
                     filePartText("files", "C:\\Users\\me\\a.3mf", tricky) +
                     filePartText("files", "切片 盘.gcode.3mf", "second") +
                     filePartText("files", "dir/sub/empty.bin", "") +
                     "--XyZ\r\nContent-Disposition: attachment; name=\"skipped\"\r\n\r\nx\r\n" + "--XyZ--\r\n";
  test::tempDir tmp;
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle);
    std::unique_ptr<bodyReader> src = trickle ? std::unique_ptr<bodyReader>(std::make_unique<trickleReader>(body))
                                              : std::make_unique<stringReader>(body);
    auto form = readMultipartForm(*src, "XyZ", kMiB, tmp.path());
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_EQ(form->value, (values{{"act", {"import", ""}}, {"csrf", {"tok"}}}));
    ASSERT_EQ(form->file.size(), 1u);
    auto& files = form->file["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename, "a.3mf");
    EXPECT_EQ(files[0].size, tricky.size());
    EXPECT_EQ(contents(files[0]), tricky);
    EXPECT_EQ(files[1].filename, "切片 盘.gcode.3mf");
    EXPECT_EQ(contents(files[1]), "second");
    EXPECT_EQ(files[2].filename, "empty.bin");
    EXPECT_EQ(files[2].size, 0u);
    EXPECT_EQ(files[2].header.get("content-type"), "application/octet-stream");
    for (auto& f : files) EXPECT_TRUE(f.inMemory());
    EXPECT_EQ(filesIn(tmp.path()), 0u);
  }
}

TEST(MultipartForm, LineFeedOnlyBodies) {
  // The first delimiter line ends in a line feed alone, which sets the line end for the body. The
  // CR before the last delimiter is therefore data, and "two\r" is expected.
  std::string body =
      "--b\nContent-Disposition: form-data; name=\"a\"\n\none\n--b\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\n\ntwo\r\n--b--";
  stringReader src(body);
  auto form = readMultipartForm(src, "b", kMiB);
  ASSERT_TRUE(form) << form.error().message;
  EXPECT_EQ(firstValue(form->value, "a"), "one");
  EXPECT_EQ(contents(form->file["f"][0]), "two\r");
}

TEST(MultipartForm, LargeFilesSpillToTemporaryFilesRemovedWithTheForm) {
  test::tempDir tmp;
  // One byte over the budget, so this file cannot stay in memory.
  std::string big = trickyData(kMiB + 1);
  // Two of these need 1,400 KiB of a 1,024 KiB budget. The first leaves 324 KiB, too little for
  // the second, which spills. The big file ahead of them must not use up the budget once it has
  // spilled.
  std::string medium = trickyData(700 * 1024);
  // The memory budget is shared: the first medium file fits, the second no longer does.
  std::string body = filePartText("f", "big.bin", big) + filePartText("m", "m1", medium) +
                     filePartText("m", "m2", medium) + field("after", "yes") + "--XyZ--\r\n";
  {
    trickleReader src(body);
    auto form = readMultipartForm(src, "XyZ", kMiB, tmp.path());
    ASSERT_TRUE(form) << form.error().message;
    auto& f = form->file["f"][0];
    EXPECT_FALSE(f.inMemory());
    EXPECT_EQ(f.size, big.size());
    EXPECT_EQ(contents(f), big);
    EXPECT_TRUE(form->file["m"][0].inMemory());
    EXPECT_FALSE(form->file["m"][1].inMemory());
    EXPECT_EQ(contents(form->file["m"][1]), medium);
    EXPECT_EQ(firstValue(form->value, "after"), "yes");
    EXPECT_EQ(filesIn(tmp.path()), 2u);
    auto moved = std::move(*form);  // ownership of the files moves along
    EXPECT_EQ(filesIn(tmp.path()), 2u);
  }
  // The end of the block destroyed the form, and its files have to go with it.
  EXPECT_EQ(filesIn(tmp.path()), 0u);
}

TEST(MultipartForm, BrokenBodiesFailAndLeaveNoTemporaryFile) {
  test::tempDir tmp;
  std::string big = trickyData(kMiB + 100);
  // The closing delimiter with its CRLF is 9 bytes long. Cutting 9 drops it whole; cutting 4
  // leaves --XyZ, which neither opens a part nor ends the body.
  std::string whole = filePartText("f", "big.bin", big) + "--XyZ--\r\n";
  struct row {
    const char* what;
    std::string body;
  } rows[] = {
      {"cut inside a spilled file", whole.substr(0, kMiB + 50)},
      {"cut before the closing boundary", whole.substr(0, whole.size() - 9)},
      {"cut right after a boundary", whole.substr(0, whole.size() - 4)},
      {"no boundary at all", "just text"},
      {"empty body", ""},
      {"junk after a boundary", field("a", "1") + "--XyZ junk\r\n"},
      {"text between parts", field("a", "1").substr(0, 50) + "\r\n--XyZ\r\nbad header line\r\n\r\n"},
      {"header without end", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    trickleReader src(r.body);
    auto form = readMultipartForm(src, "XyZ", kMiB, tmp.path());
    EXPECT_FALSE(form.has_value());
    // Counted while the failed result is still alive: the parser has to clean up itself, as the
    // caller got no form to destroy.
    EXPECT_EQ(filesIn(tmp.path()), 0u);
  }
}

TEST(MultipartForm, BodyLimitAppliesThroughLimitReader) {
  std::string body = field("a", std::string(1000, 'x')) + "--XyZ--\r\n";
  stringReader exact(body);
  limitReader fits(exact, body.size());
  EXPECT_TRUE(readMultipartForm(fits, "XyZ", kMiB));
  stringReader over(body);
  // One byte short has to report kTooLarge and not a cut-off body, so that a caller can tell an
  // oversized form from a broken one.
  limitReader tooSmall(over, body.size() - 1);
  auto r = readMultipartForm(tooSmall, "XyZ", kMiB);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kTooLarge);
}

TEST(MultipartForm, RequestNeedsMultipartContentTypeWithBoundary) {
  // The body is the same valid one each time, so the Content-Type alone decides the outcome. The
  // request is moved out because it owns its body reader.
  auto make = [](std::string ct) {
    auto r = request::make("POST", "/action?key=k", std::make_unique<stringReader>(field("a", "1") + "--XyZ--\r\n"));
    r->header.set("Content-Type", ct);
    return std::move(*r);
  };
  auto ok = make("multipart/form-data; boundary=XyZ");
  auto form = parseMultipartForm(ok, kMiB);
  ASSERT_TRUE(form);
  EXPECT_EQ(firstValue(form->value, "a"), "1");
  for (std::string ct :
       {"multipart/form-data", "application/x-www-form-urlencoded", "multipart/form-data; boundary="}) {
    auto r = make(ct);
    EXPECT_FALSE(parseMultipartForm(r, kMiB)) << ct;
  }
}

TEST(MultipartWriter, RoundTripThroughPipeWithWriterThread) {
  test::tempDir tmp;
  std::string big = trickyData(kMiB + 4321);
  test::writeAll(tmp / "大文件.3mf", big);
  test::writeAll(tmp / "b.txt", "bee");
  values fields{{"csrf", {"tok"}}, {"act", {"import"}}, {"note", {"a\"quoted\" \\ value", "两"}}};
  std::map<std::string, std::vector<std::filesystem::path>> files{{"file", {tmp / "大文件.3mf", tmp / "b.txt"}},
                                                                  {"none", {}}};

  // The body is over 1 MiB and the pipe is made with 4,096, so the writer has to wait for the
  // parser; on a single thread this would hang.
  auto pipe = makePipe(4096);
  auto& writer = pipe.second;
  multipartWriter mw(writer);
  std::thread producer([&] {
    // The write end is closed on both paths, since the reader learns from it that nothing more
    // will come. closeWithError makes the reader fail, where close gives it a normal end.
    auto r = writeMultipartForm(mw, fields, files);
    if (!r) {
      writer.closeWithError(r.error());
    } else {
      writer.close();
    }
  });
  auto req =
      request::make("POST", "http://desktop.invalid/action?key=k", std::make_unique<pipeReader>(std::move(pipe.first)));
  ASSERT_TRUE(req);
  // The writer picks the boundary, and the parser learns it only from this header.
  req->header.set("Content-Type", mw.formDataContentType());
  // A directory of its own keeps spilled data apart from the source files in tmp.
  auto spill = tmp / "spill";
  ASSERT_TRUE(platform::makeDirs(spill));
  auto form = parseMultipartForm(*req, kMiB, spill);
  req->body.reset();  // closes the read end, as the bridge does, so the writer cannot stay blocked
  producer.join();
  // Checked after the join, because a failed ASSERT returns at once and destroying a std::thread
  // that is still joinable ends the process.
  ASSERT_TRUE(form) << form.error().message;
  EXPECT_EQ(form->value, fields);
  ASSERT_EQ(form->file["file"].size(), 2u);
  EXPECT_EQ(form->file["file"][0].filename, "大文件.3mf");
  EXPECT_EQ(contents(form->file["file"][0]), big);
  EXPECT_EQ(form->file["file"][1].filename, "b.txt");
  EXPECT_EQ(contents(form->file["file"][1]), "bee");
  // An empty list of paths writes no part, so its key does not come back.
  EXPECT_FALSE(form->file.contains("none"));
}

TEST(MultipartWriter, MissingFileBreaksTheBodyForTheReader) {
  test::tempDir tmp;
  test::writeAll(tmp / "ok.bin", trickyData(200000));
  auto [reader, writer] = makePipe(1024);
  // The thread takes over the write end by move; mutable is needed because writing and closing
  // change the captured object.
  std::thread producer([&, w = std::move(writer)]() mutable {
    multipartWriter mw(w);
    auto r = writeMultipartForm(mw, {{"a", {"1"}}}, {{"f", {tmp / "ok.bin", tmp / "missing.bin"}}});
    ASSERT_FALSE(r);
    w.closeWithError(Error{"打不开文件"});
  });
  // The reader does not know the boundary in advance here, so read the raw body.
  auto all = readAll(reader, UINT64_MAX);
  producer.join();
  // The writer's error has to reach the reader even if part of the body got through, so that a
  // partial body does not pass for a whole one.
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "打不开文件");
}

#ifndef _WIN32  // Windows file names cannot hold line breaks
// A file name with a line break would end the part header early and smuggle in headers of its own.
TEST(MultipartWriter, RefusesFileNamesWithLineBreaks) {
  test::tempDir tmp;
  for (std::string name : {"evil\r\nContent-Type: text-html.3mf", "two\nlines.3mf"}) {
    SCOPED_TRACE(name);
    test::writeAll(tmp / name, "x");
    stringWriter sink;
    multipartWriter mw(sink);
    auto r = writeMultipartForm(mw, {}, {{"file", {tmp / name}}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("文件名含有换行符，无法上传：")) << r.error().message;
    // The second line of the name must not reach the output at all, not even ahead of the error.
    EXPECT_EQ(sink.data.find("Content-Type: text-html"), std::string::npos);
  }
}
#endif

TEST(Pipe, ClosingTheReadEndReleasesABlockedWriter) {
  auto [reader, writer] = makePipe(16);
  Result<void> result;
  // The write cannot finish: 8 bytes are read and the pipe holds 16, far short of 1,000, so only
  // the closing of the read end can release it.
  std::thread producer([&, w = std::move(writer)]() mutable { result = w.write(std::string(1000, 'x')); });
  char buf[8];
  ASSERT_EQ(reader.read(buf, sizeof buf).value(), 8u);
  reader.close();
  producer.join();
  // The join comes first, so the thread's assignment to result is complete and visible here.
  EXPECT_FALSE(result);
}

TEST(UrlEncodedForm, PostFormRules) {
  auto make = [](std::string method, std::string ct, std::string body) {
    auto r = request::make(method, "/action", std::make_unique<stringReader>(body));
    // An empty ct leaves the header out altogether, which is another case than a header with an
    // empty value.
    if (!ct.empty()) r->header.set("Content-Type", ct);
    return std::move(*r);
  };
  values v{{"act", {"add queue"}}, {"csrf", {"t"}}, {"name", {"切片 & 盘"}}};
  auto ok = make("POST", "application/x-www-form-urlencoded", encodeValues(v));
  EXPECT_EQ(parsePostForm(ok).value(), v);
  auto withParams = make("POST", "Application/X-WWW-Form-Urlencoded; charset=utf-8", "a=1");
  EXPECT_EQ(parsePostForm(withParams).value(), (values{{"a", {"1"}}}));
  // A GET body and a missing type give an empty form and no error. A bad escape, or a Content-Type
  // that does not parse, is an error.
  auto get = make("GET", "application/x-www-form-urlencoded", "a=1");
  EXPECT_TRUE(parsePostForm(get).value().empty());
  auto noType = make("POST", "", "a=1");
  EXPECT_TRUE(parsePostForm(noType).value().empty());
  auto badEscape = make("POST", "application/x-www-form-urlencoded", "a=%zz");
  EXPECT_FALSE(parsePostForm(badEscape));
  auto badType = make("POST", "text/plain; =x", "a=1");
  EXPECT_FALSE(parsePostForm(badType));
  // The body is 102 bytes against a limit of 50.
  auto big = make("POST", "application/x-www-form-urlencoded", "a=" + std::string(100, 'x'));
  auto r = parsePostForm(big, 50);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kTooLarge);
}

}  // namespace
}  // namespace sf::http
