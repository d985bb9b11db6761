// A package with a 1 GiB slice through both actions of the real router: the download is streamed into a
// file and the upload streamed from it, so only the program's own memory use shows. Runs only with
// SWAPFORGE_LONG_TESTS=1; prints the peak resident set where the system reports it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/desk.h"
#include "http/multipart_writer.h"
#include "package.h"

namespace sf::app {
namespace {

bool longTests() {
  const char* v = std::getenv("SWAPFORGE_LONG_TESTS");
  return v && std::string_view(v) == "1";
}

// Peak resident set in KiB (VmHWM), or -1 where /proc is not there.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return -1;
}

// The response body goes to a file.
class fileResponse : public http::responseWriter {
 public:
  explicit fileResponse(platform::file& f) : f_(f) {}
  http::headers& header() override { return h_; }
  void writeHeader(int code) override {
    if (!code_) code_ = code;
  }
  Result<void> write(std::string_view bytes) override {
    writeHeader(200);
    return f_.write(bytes);
  }
  int code() const { return code_; }

 private:
  platform::file& f_;
  http::headers h_;
  int code_ = 0;
};

// A body made of a text, a file and another text, read in the reader's chunks.
class joinedBody : public http::bodyReader {
 public:
  joinedBody(std::string head, platform::file f, std::string tail)
      : head_(std::move(head)), f_(std::move(f)), tail_(std::move(tail)) {}
  Result<std::size_t> read(char* buf, std::size_t n) override {
    if (stage_ == 0) {
      if (auto k = take(head_, buf, n)) return k;
      stage_ = 1;
    }
    if (stage_ == 1) {
      auto got = TRY(f_.read(buf, n));
      if (got > 0) return got;
      stage_ = 2;
      at_ = 0;
    }
    return take(tail_, buf, n);
  }

 private:
  std::size_t take(const std::string& s, char* buf, std::size_t n) {
    std::size_t k = std::min(n, s.size() - at_);
    std::copy_n(s.data() + at_, k, buf);
    at_ += k;
    return k;
  }
  std::string head_;
  platform::file f_;
  std::string tail_;
  int stage_ = 0;
  std::size_t at_ = 0;
};

TEST(migrationLong, oneGiBSliceOutAndInWithFlatMemory) {
  if (!longTests()) GTEST_SKIP() << "set SWAPFORGE_LONG_TESTS=1";
  desk d;
  d.signIn("big");
  const std::string id = platform::uid();
  const std::uint64_t total = 1ull << 30;
  std::string fingerprint;
  {
    auto f = platform::file::open(d.a.work->slice(id), platform::openMode::createExclusive);
    ASSERT_TRUE(f);
    platform::digest sha(platform::digest::kind::sha256);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (std::uint64_t done = 0; done < total; done += chunk.size()) {
      chunk[0] = static_cast<char>(done >> 20);
      sha.update(chunk);
      ASSERT_TRUE(f->write(chunk));
    }
    fingerprint = sha.hex();
    ASSERT_TRUE(f->close());
  }
  auto s = d.docs();
  s.Catalog["entries"] = nlohmann::json::array({{{"id", id}, {"filename", "大件.3mf"}, {"fingerprint", fingerprint}}});
  d.save(s);
  long baseline = peakKiB();

  // Out: the download goes straight into a file outside the data folder.
  test::tempDir out;
  auto package = out / "big.swapforge";
  {
    auto f = platform::file::open(package, platform::openMode::createExclusive);
    ASSERT_TRUE(f);
    auto r =
        http::request::make("POST", "http://desktop.invalid/action?key=" + d.a.csrf,
                            std::make_unique<http::stringReader>("csrf=" + d.a.csrf + "&act=backup&page=data&id="));
    r->addCookie(d.a.cookie, d.a.token);
    r->header.set("Content-Type", "application/x-www-form-urlencoded");
    fileResponse w(*f);
    browser(d.a, w, *r);
    ASSERT_EQ(w.code(), 200) << d.a.notice;
    ASSERT_TRUE(f->close());
  }
  long afterBackup = peakKiB();

  // In: the package as a multipart upload streamed from the file.
  http::stringWriter head;
  http::multipartWriter mw(head);
  for (auto [k, v] : {std::pair{"csrf", d.a.csrf},
                      {"act", std::string("restore")},
                      {"page", std::string("data")},
                      {"id", std::string()},
                      {"confirm", std::string("yes")}})
    ASSERT_TRUE(mw.writeField(k, v));
  ASSERT_TRUE(mw.createFormFile("file", "big.swapforge"));
  std::string type = mw.formDataContentType();
  // The closing boundary of the same writer, written after the file bytes.
  std::string closing = "\r\n--" + mw.boundary() + "--\r\n";
  auto f = platform::file::open(package, platform::openMode::read);
  ASSERT_TRUE(f);
  auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + d.a.csrf,
                               std::make_unique<joinedBody>(head.data, std::move(*f), closing));
  r->addCookie(d.a.cookie, d.a.token);
  r->header.set("Content-Type", type);
  http::memoryResponse w;
  auto former = d.a.work->dir;
  browser(d.a, w, *r);
  EXPECT_EQ(d.a.notice, "迁移完成，导入前的资料已保留。");
  ASSERT_NE(d.a.work->dir, former);
  auto copied = store::shaFile(d.a.work->slice(id));
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, fingerprint);
  long afterRestore = peakKiB();

  if (baseline > 0) {
    std::printf("peak resident set: %ld KiB before, %ld KiB after export, %ld KiB after import\n", baseline,
                afterBackup, afterRestore);
    EXPECT_LT(afterRestore - baseline, 64 * 1024) << "memory grew with the slice";
  }
}

}  // namespace
}  // namespace sf::app
