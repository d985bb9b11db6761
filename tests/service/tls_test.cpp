// The service over HTTPS (serve --tls-cert F --tls-key F), on Linux and on Windows (under Wine): a
// self-signed certificate for 127.0.0.1 made with GnuTLS for the test, a GnuTLS client that trusts
// exactly that certificate, and the workbench client, which trusts only the system's roots and so
// refuses it. On Linux libcurl, with another TLS library, is a second client.
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <ctime>

#include "account/client.h"
#include "platform/paths.h"
#include "service/server.h"
#include "service_fixture.h"

namespace sf::service {
namespace {

// A certificate and its private key, in PEM.
struct selfSigned {
  std::string cert, key;
};

// A new P-256 key and a self-signed certificate for the IP address 127.0.0.1 with it, valid from an
// hour ago for a day; empty on failure.
selfSigned makeCertificate() {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  selfSigned out;
  auto made = [&] {
    unsigned char serial[] = {0x01, 0x5f};
    unsigned char loopback[] = {127, 0, 0, 1};
    std::time_t now = std::time(nullptr);
    const char* bad = nullptr;
    if (gnutls_x509_privkey_init(&key) < 0 || gnutls_x509_crt_init(&crt) < 0 ||
        gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) < 0 ||
        gnutls_x509_crt_set_version(crt, 3) < 0 || gnutls_x509_crt_set_serial(crt, serial, sizeof serial) < 0 ||
        gnutls_x509_crt_set_dn(crt, "CN=127.0.0.1", &bad) < 0 ||
        gnutls_x509_crt_set_activation_time(crt, now - 3600) < 0 ||
        gnutls_x509_crt_set_expiration_time(crt, now + 86400) < 0 ||
        gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, loopback, sizeof loopback, GNUTLS_FSAN_SET) <
            0 ||
        gnutls_x509_crt_set_basic_constraints(crt, 1, -1) < 0 || gnutls_x509_crt_set_key(crt, key) < 0 ||
        gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0) < 0) {
      return false;
    }
    // Fixed buffers: what GnuTLS allocates would have to be freed with its gnutls_free.
    char buf[8192];
    std::size_t size = sizeof buf;
    if (gnutls_x509_crt_export(crt, GNUTLS_X509_FMT_PEM, buf, &size) < 0) return false;
    out.cert.assign(buf, size);
    size = sizeof buf;
    if (gnutls_x509_privkey_export(key, GNUTLS_X509_FMT_PEM, buf, &size) < 0) return false;
    out.key.assign(buf, size);
    return true;
  }();
  if (crt) gnutls_x509_crt_deinit(crt);
  if (key) gnutls_x509_privkey_deinit(key);
  return made ? out : selfSigned{};
}

#ifdef _WIN32
using socketFd = SOCKET;
const socketFd kNoSocket = INVALID_SOCKET;
void closeSocket(socketFd fd) {
  closesocket(fd);
}
void setTimeouts(socketFd fd, std::chrono::milliseconds timeout) {
  DWORD ms = static_cast<DWORD>(timeout.count());
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
bool readable(socketFd fd) {
  WSAPOLLFD p{fd, POLLIN, 0};
  return WSAPoll(&p, 1, 0) > 0;
}
[[maybe_unused]] const bool winsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using socketFd = int;
constexpr socketFd kNoSocket = -1;
void closeSocket(socketFd fd) {
  ::close(fd);
}
void setTimeouts(socketFd fd, std::chrono::milliseconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
bool readable(socketFd fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}
#endif

// A TCP connection to 127.0.0.1:port with send and receive timeouts; kNoSocket when refused.
socketFd connectTo(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  socketFd fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == kNoSocket) return fd;
  setTimeouts(fd, timeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closeSocket(fd);
    return kNoSocket;
  }
  return fd;
}

struct answer {
  std::string error;  // empty: an HTTP answer came
  int status = 0;
  std::string body;
};

// Status and body of a whole HTTP/1.1 answer (Content-Length framed, as the service sends them).
answer parseAnswer(const std::string& raw) {
  answer a;
  auto end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || raw.size() < 12 || end == std::string::npos) {
    a.error = "no HTTP answer (" + std::to_string(raw.size()) + " bytes)";
    return a;
  }
  a.status = std::stoi(raw.substr(9, 3));
  a.body = raw.substr(end + 4);
  return a;
}

// Whether `raw` holds an answer's headers and all of the body its Content-Length announces.
bool whole(const std::string& raw) {
  auto end = raw.find("\r\n\r\n");
  auto length = raw.find("\r\nContent-Length: ");
  if (end == std::string::npos || length == std::string::npos || length > end) return false;
  return raw.size() - end - 4 >= std::stoull(raw.substr(length + 18));
}

// A TLS connection to the service with GnuTLS, trusting only the certificate `trusted` (PEM) for
// 127.0.0.1; with no certificate, the server's is not checked at all. `priority` is a GnuTLS priority
// string (empty: GnuTLS's defaults). `error` says why it failed.
class tlsClient {
 public:
  tlsClient(int port, const std::string& trusted, const std::string& priority = {}) {
    fd_ = connectTo(port);
    if (fd_ == kNoSocket) {
      error = "connection refused";
      return;
    }
    int rc = gnutls_certificate_allocate_credentials(&creds_);
    if (rc >= 0 && !trusted.empty()) {
      gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(trusted.data())),
                         static_cast<unsigned>(trusted.size())};
      rc = gnutls_certificate_set_x509_trust_mem(creds_, &pem, GNUTLS_X509_FMT_PEM);
      if (rc == 0) rc = GNUTLS_E_NO_CERTIFICATE_FOUND;
    }
    if (rc >= 0) rc = gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NO_SIGNAL);
    if (rc >= 0)
      rc = priority.empty() ? gnutls_set_default_priority(session_)
                            : gnutls_priority_set_direct(session_, priority.c_str(), nullptr);
    if (rc >= 0) rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, creds_);
    if (rc >= 0) {
      if (!trusted.empty()) gnutls_session_set_verify_cert(session_, "127.0.0.1", 0);
      gnutls_transport_set_int(session_, static_cast<int>(fd_));
      gnutls_handshake_set_timeout(session_, 10000);
      // The socket blocks, so only a signal ends a call early; GNUTLS_E_AGAIN is the socket's timeout.
      do {
        rc = gnutls_handshake(session_);
      } while (rc == GNUTLS_E_INTERRUPTED);
    }
    if (rc < 0) error = gnutls_strerror(rc);
  }
  ~tlsClient() {
    if (session_) gnutls_deinit(session_);
    if (creds_) gnutls_certificate_free_credentials(creds_);
    if (fd_ != kNoSocket) closeSocket(fd_);
  }
  tlsClient(const tlsClient&) = delete;
  tlsClient& operator=(const tlsClient&) = delete;

  bool send(std::string_view bytes) {
    while (error.empty() && !bytes.empty()) {
      auto n = gnutls_record_send(session_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n != GNUTLS_E_INTERRUPTED) {
        error = gnutls_strerror(static_cast<int>(n));
      }
    }
    return error.empty();
  }
  // Whether the service has written something (and so answered).
  bool answered() const { return gnutls_record_check_pending(session_) > 0 || readable(fd_); }
  // The answer: up to the end of its Content-Length body, or everything until the service ends the
  // session (without close_notify too).
  answer receive() {
    std::string raw;
    for (char buf[4096]; error.empty() && !whole(raw);) {
      auto n = gnutls_record_recv(session_, buf, sizeof buf);
      if (n > 0) {
        raw.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION) {
        break;
      } else if (n != GNUTLS_E_INTERRUPTED) {
        error = gnutls_strerror(static_cast<int>(n));
      }
    }
    if (!error.empty()) return {.error = error};
    return parseAnswer(raw);
  }

  std::string error;

 private:
  socketFd fd_ = kNoSocket;
  gnutls_certificate_credentials_t creds_ = nullptr;
  gnutls_session_t session_ = nullptr;
};

std::string getRequest(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

answer httpsGet(int port, const std::string& path, const std::string& trusted, const std::string& priority = {}) {
  tlsClient tls(port, trusted, priority);
  if (!tls.send(getRequest(path))) return {.error = tls.error};
  return tls.receive();
}

// GET as plain HTTP: whatever comes back until the connection ends.
std::string plainGet(int port, const std::string& path) {
  socketFd fd = connectTo(port, std::chrono::seconds(5));
  if (fd == kNoSocket) return {};
  std::string req = getRequest(path), raw;
  if (send(fd, req.data(), static_cast<int>(req.size()), 0) == static_cast<int>(req.size())) {
    char buf[4096];
    for (int n; (n = static_cast<int>(recv(fd, buf, sizeof buf, 0))) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  }
  closeSocket(fd);
  return raw;
}

class tlsService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = makeCertificate();
    ASSERT_FALSE(made.cert.empty()) << "GnuTLS could not make the certificate";
    pem = made.cert;
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    test::writeAll(cert, made.cert);
    test::writeAll(key, made.key);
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
  int port() const { return http->boundPort(); }
  std::string url(const char* scheme, const char* path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + path;
  }

  test::tempDir dir;
  std::string pem;
  std::filesystem::path cert, key;
  std::unique_ptr<accounts> store;
  std::unique_ptr<server> http;
  std::thread runner;
};

TEST_F(tlsService, answersOverHttpsWithItsCertificate) {
  start({.tlsCert = cert, .tlsKey = key});

  auto trusted = httpsGet(port(), "/desktop/v1/session", pem);
  ASSERT_EQ(trusted.error, "");
  EXPECT_EQ(trusted.status, 401);  // no token: the service's own JSON answer, over TLS
  EXPECT_NE(trusted.body.find("\"error\""), std::string::npos) << trusted.body;

  // TLS 1.2 alone, as WinHTTP speaks it on systems without TLS 1.3.
  auto older = httpsGet(port(), "/", pem, "NORMAL:-VERS-ALL:+VERS-TLS1.2");
  ASSERT_EQ(older.error, "");
  EXPECT_EQ(older.status, 200);

  auto unchecked = httpsGet(port(), "/", {});
  ASSERT_EQ(unchecked.error, "");
  EXPECT_EQ(unchecked.status, 200);
  EXPECT_NE(unchecked.body.find("栎舟账号服务"), std::string::npos) << unchecked.body;

  // A client that trusts another certificate does not accept the service's: the check above was real.
  auto other = makeCertificate();
  ASSERT_FALSE(other.cert.empty());
  EXPECT_NE(httpsGet(port(), "/", other.cert).error, "");

  // Plain HTTP to the TLS port gets no HTTP answer.
  EXPECT_FALSE(plainGet(port(), "/").starts_with("HTTP/"));

  // The workbench client trusts only the system's roots: a self-signed service is refused.
  account::configure(url("https", "/"), std::chrono::seconds(10));
  auto refused = account::call("session", "t");
  account::resetSettings();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("无法连接账号服务，请检查网络、系统时间与根证书："))
      << refused.error().message;
}

TEST_F(tlsService, certificateAndKeyComeTogetherAndMustBeReadable) {
  auto half = server::bind(*store, {.port = 0, .tlsCert = cert});
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message, "--tls-cert 与 --tls-key 需要同时给出");
  half = server::bind(*store, {.port = 0, .tlsKey = key});
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message, "--tls-cert 与 --tls-key 需要同时给出");

  test::writeAll(dir / "broken.pem", "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n");
  test::writeAll(dir / "empty.pem", "");
  auto other = makeCertificate();
  test::writeAll(dir / "other-key.pem", other.key);
  for (auto [c, k] : {std::pair{dir / "broken.pem", key}, std::pair{cert, dir / "missing.pem"}, std::pair{key, cert},
                      std::pair{cert, dir / "empty.pem"}, std::pair{cert, dir / "other-key.pem"}}) {
    auto bad = server::bind(*store, {.port = 0, .tlsCert = c, .tlsKey = k});
    ASSERT_FALSE(bad) << platform::fromPath(c) << " " << platform::fromPath(k);
    EXPECT_EQ(bad.error().message, "无法读取 TLS 证书或私钥");
  }
}

// A chunked body far over the limit is refused with the service's 413 over TLS as well, before most of
// it was sent. The client sends 64 KiB chunks and stops once the service has written something.
TEST_F(tlsService, refusesAnOversizedChunkedBodyEarly) {
  start({.tlsCert = cert, .tlsKey = key});
  tlsClient tls(port(), pem);
  ASSERT_EQ(tls.error, "");
  ASSERT_TRUE(
      tls.send("POST /desktop/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Transfer-Encoding: chunked\r\n\r\n"));
  constexpr std::size_t kChunk = 64 << 10;
  const std::string chunk = "10000\r\n" + std::string(kChunk, '{') + "\r\n";
  std::size_t sent = 0;
  while (sent < (32u << 20) && !tls.answered() && tls.send(chunk)) sent += kChunk;
  auto a = tls.receive();
  EXPECT_EQ(a.status, 413) << a.error;
  EXPECT_NE(a.body.find("请求内容过大"), std::string::npos) << a.body;
  EXPECT_LT(sent, 16u << 20) << "bytes taken before the refusal";
}

#ifndef _WIN32

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// libcurl, with another TLS library than the service's, takes the certificate and gets the answer.
TEST_F(tlsService, anotherTlsClientAcceptsTheCertificate) {
  start({.tlsCert = cert, .tlsKey = key});
  std::string body;
  long status = 0;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url("https", "/desktop/v1/session").c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_CAINFO, cert.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  auto rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
  EXPECT_EQ(status, 401);
  EXPECT_NE(body.find("\"error\""), std::string::npos) << body;
}

#endif

}  // namespace
}  // namespace sf::service
