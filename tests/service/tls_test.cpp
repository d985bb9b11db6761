// The service over HTTPS (serve --tls-cert F --tls-key F): a self-signed certificate made with openssl for
// the test, a TLS client that trusts exactly that certificate, and the workbench client, which trusts only
// the system's roots and so refuses it. The Windows build has no TLS and refuses to serve HTTPS.
#ifndef _WIN32
#include <curl/curl.h>
#endif
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/client.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "service/server.h"
#include "service_fixture.h"

namespace sf::service {
namespace {

#ifdef _WIN32

// GnuTLS is not built for Windows: asked for HTTPS, the service says so before it listens, whatever the
// files are.
TEST(tlsService, isRefusedByTheWindowsBuild) {
  test::tempDir dir;
  test::writeAll(dir / "cert.pem", "-----BEGIN CERTIFICATE-----\n");
  accountOptions o;
  o.cost = hashCost::minimal;
  auto store = accounts::open(dir / "service", o).value();
  for (auto [c, k] :
       {std::pair{dir / "cert.pem", dir / "cert.pem"}, std::pair{dir / "cert.pem", dir / "missing.pem"}}) {
    auto refused = server::bind(*store, {.port = 0, .tlsCert = c, .tlsKey = k});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "此版本的账号服务不支持 TLS，请在 Linux 上运行共用的账号服务");
  }
}

TEST(tlsService, servesHttps) {
  GTEST_SKIP() << "the Windows build has no TLS library (GnuTLS is not cross-built); a shop's shared HTTPS service "
                  "runs on Linux, where these cases run";
}

#else

std::filesystem::path openssl() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::filesystem::path p = std::filesystem::path(dir) / "openssl";
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct answer {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
};

// GET with libcurl, trusting only `ca` (empty: no certificate check at all).
answer get(const std::string& url, const std::filesystem::path& ca) {
  answer a;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (ca.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  a.rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(h);
  return a;
}

class tlsService : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tool = openssl();
    if (tool.empty()) GTEST_SKIP() << "openssl not installed";
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    auto rc = platform::runAndWait(
        tool, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", platform::fromPath(key),
               "-out", platform::fromPath(cert)});
    ASSERT_TRUE(rc && *rc == 0) << "openssl could not make the certificate";
    accountOptions o;
    o.cost = hashCost::minimal;
    store = accounts::open(dir / "service", o).value();
  }
  void TearDown() override {
    if (http) http->stop();
    if (runner.joinable()) runner.join();
  }
  void start(serverOptions so) {
    so.port = 0;
    http = server::bind(*store, so).value();
    runner = std::thread([this] { (void)http->run(); });
    http->waitUntilRunning();
  }
  std::string url(const char* scheme, const char* path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(http->boundPort()) + path;
  }

  test::tempDir dir;
  std::filesystem::path cert, key;
  std::unique_ptr<accounts> store;
  std::unique_ptr<server> http;
  std::thread runner;
};

TEST_F(tlsService, answersOverHttpsWithItsCertificate) {
  start({.tlsCert = cert, .tlsKey = key});

  auto trusted = get(url("https", "/desktop/v1/session"), cert);
  ASSERT_EQ(trusted.rc, CURLE_OK) << curl_easy_strerror(trusted.rc);
  EXPECT_EQ(trusted.status, 401);  // no token: the service's own JSON answer, over TLS
  EXPECT_NE(trusted.body.find("\"error\""), std::string::npos) << trusted.body;

  auto unchecked = get(url("https", "/"), {});
  ASSERT_EQ(unchecked.rc, CURLE_OK) << curl_easy_strerror(unchecked.rc);
  EXPECT_EQ(unchecked.status, 200);

  // Plain HTTP to the TLS port gets no HTTP answer.
  EXPECT_EQ(get(url("http", "/"), {}).status, 0);

  // The workbench client trusts only the system's roots: a self-signed service is refused.
  account::configure(url("https", "/"), std::chrono::seconds(10));
  auto refused = account::call("session", "t");
  account::resetSettings();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("无法连接账号服务，请检查网络、系统时间与根证书："))
      << refused.error().message;
}

// A chunked body far over the limit is refused with the service's 413 over TLS as well, before most of
// it was sent.
TEST_F(tlsService, refusesAnOversizedChunkedBodyEarly) {
  start({.tlsCert = cert, .tlsKey = key});
  std::string body(32 << 20, '{');
  answer a;
  curl_off_t sent = 0;
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // the body follows the headers at once
  curl_easy_setopt(h, CURLOPT_URL, url("https", "/desktop/v1/login").c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_CAINFO, cert.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  a.rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  EXPECT_EQ(a.status, 413) << curl_easy_strerror(a.rc);
  EXPECT_NE(a.body.find("请求内容过大"), std::string::npos) << a.body;
  EXPECT_LT(sent, 16 << 20) << "bytes taken before the refusal";
}

TEST_F(tlsService, certificateAndKeyComeTogetherAndMustBeReadable) {
  auto half = server::bind(*store, {.port = 0, .tlsCert = cert});
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message, "--tls-cert 与 --tls-key 需要同时给出");
  half = server::bind(*store, {.port = 0, .tlsKey = key});
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message, "--tls-cert 与 --tls-key 需要同时给出");

  test::writeAll(dir / "broken.pem", "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n");
  for (auto [c, k] : {std::pair{dir / "broken.pem", key}, std::pair{cert, dir / "missing.pem"}, std::pair{key, cert}}) {
    auto bad = server::bind(*store, {.port = 0, .tlsCert = c, .tlsKey = k});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "无法读取 TLS 证书或私钥");
  }
}

#endif

}  // namespace
}  // namespace sf::service
