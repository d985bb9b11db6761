// The service program under the floods a hostile or broken client can send over loopback: bodies far
// beyond the limit (chunked or declared), hundreds of connections that send nothing, many sign-ins with
// real password hashing at once, and one address opening more connections than it may hold. Every case
// is bounded by socket timeouts and stops by itself. Several loopback addresses (127.0.0.x) stand for
// several clients.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/programs.h"
#include "support/temp.h"

namespace sf::service {
namespace {

using clock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1 << 20;

// The few differences of Winsock.
#ifdef _WIN32
using socketFd = SOCKET;
const socketFd kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;
constexpr int kShutWrite = SD_SEND;
constexpr int kNoWait = 0;  // only after poll said the socket is readable, where recv does not wait
using pollEntry = WSAPOLLFD;
void closeSocket(socketFd fd) {
  closesocket(fd);
}
bool wasReset() {
  return WSAGetLastError() == WSAECONNRESET;
}
int pollAll(std::vector<pollEntry>& fds, int ms) {
  return WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
}
void setTimeouts(socketFd fd, std::chrono::milliseconds timeout) {
  DWORD ms = static_cast<DWORD>(timeout.count());
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
[[maybe_unused]] const bool winsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using socketFd = int;
constexpr socketFd kNoSocket = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
constexpr int kNoWait = MSG_DONTWAIT;
using pollEntry = pollfd;
void closeSocket(socketFd fd) {
  ::close(fd);
}
bool wasReset() {
  return errno == ECONNRESET;
}
int pollAll(std::vector<pollEntry>& fds, int ms) {
  return poll(fds.data(), fds.size(), ms);
}
void setTimeouts(socketFd fd, std::chrono::milliseconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
#endif

// A TCP connection to the service from a chosen loopback address, with send and receive timeouts.
struct connection {
  socketFd fd = kNoSocket;

  connection(int port, const std::string& from, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    setTimeouts(fd, timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      closeSocket(fd);
      fd = kNoSocket;
    }
  }
  ~connection() {
    if (fd != kNoSocket) closeSocket(fd);
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  bool send(std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd, data.data(), static_cast<int>(data.size()), kNoSignal);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything until the service closes, an error or the receive timeout; `closed` says which.
  std::string receive(bool* closed = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
      auto n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (closed) *closed = n == 0 || wasReset();
      return out;
    }
  }
};

int portOf(const std::string& url) {
  return std::stoi(url.substr(url.rfind(':') + 1));
}

std::string loginRequest(const std::string& user, const std::string& password) {
  std::string body = R"({"user":")" + user + R"(","password":")" + password + R"("})";
  return "POST /desktop/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct served {
  test::tempDir dir;
  std::unique_ptr<test::accountService> svc;
  int port = 0;

  // The service with one user "demo" whose password is "demo password", hashed at `cost`.
  explicit served(const std::string& cost = "minimal") {
    auto data = dir / "data";
    auto added = test::runProgram(test::buildProgram("swapforge-account-service"),
                                  {"add-user", "--data", data.string(), "--hash-cost", cost, "demo"}, "demo password\n",
                                  dir.path());
    EXPECT_EQ(added.code, 0) << added.err;
    svc = std::make_unique<test::accountService>(test::buildProgram("swapforge-account-service"), data,
                                                 std::vector<std::string>{"--hash-cost", cost});
    EXPECT_FALSE(svc->url.empty());
    if (!svc->url.empty()) port = portOf(svc->url);
  }

  // A sign-in from `from`: the status line, and how long the answer took.
  std::pair<std::string, clock::duration> login(const std::string& from = "127.0.0.1") {
    auto start = clock::now();
    connection c(port, from);
    if (!c.send(loginRequest("demo", "demo password"))) return {"(not sent)", clock::now() - start};
    auto answer = c.receive();
    return {answer.substr(0, answer.find("\r\n")), clock::now() - start};
  }
};

// 300 MiB offered to the sign-in endpoint before any sign-in, in 1 MiB pieces, chunked or with a declared
// length: the service answers 413 before it has taken more than a few MiB, and stays small.
TEST(serviceFlood, anOversizedBodyIsRefusedEarlyWhateverItsFraming) {
  for (bool chunked : {true, false}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared length");
    served s;
    ASSERT_NE(s.port, 0);
    auto hwmBefore = test::peakMemoryKiB(*s.svc);
    connection c(s.port, "127.0.0.1", std::chrono::seconds(5));
    ASSERT_NE(c.fd, kNoSocket);
    std::string head = "POST /desktop/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    head +=
        chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(300 * kMiB) + "\r\n\r\n";
    ASSERT_TRUE(c.send(head));

    std::atomic<bool> answered{false};
    std::string answer;
    std::thread reader([&] {
      answer = c.receive();
      answered = true;
    });
    std::string piece(kMiB, '{');
    std::int64_t sent = 0;
    for (int i = 0; i < 300 && !answered; ++i) {
      bool ok = chunked ? c.send("100000\r\n") && c.send(piece) && c.send("\r\n") : c.send(piece);
      if (!ok) break;
      sent += kMiB;
    }
    if (!answered) shutdown(c.fd, kShutWrite);
    reader.join();
    auto hwmAfter = test::peakMemoryKiB(*s.svc);
    std::cout << "[ figures  ] " << (chunked ? "chunked" : "declared") << ": sent " << sent / kMiB
              << " MiB before the answer; service peak " << hwmBefore / 1024 << " -> " << hwmAfter / 1024 << " MiB\n";

    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("请求内容过大"), std::string::npos) << answer.substr(0, 400);
    EXPECT_LT(sent, 32 * kMiB) << "the body was taken before it was refused";
    EXPECT_LT(hwmAfter - hwmBefore, 32 * 1024) << "KiB of peak memory taken by one refused body";
    // The service still answers.
    EXPECT_EQ(s.login().first, "HTTP/1.1 200 OK");
  }
}

// 200 connections from twenty addresses that never send a byte: a valid sign-in is answered at once, and
// the service closes the silent ones after a short idle time.
TEST(serviceFlood, silentConnectionsHoldUpNoSignInAndAreClosedSoon) {
  served s;
  ASSERT_NE(s.port, 0);
  std::vector<std::unique_ptr<connection>> silent;
  for (int i = 0; i < 200; ++i) {
    silent.push_back(
        std::make_unique<connection>(s.port, "127.0.0." + std::to_string(2 + i % 20), std::chrono::seconds(15)));
    ASSERT_NE(silent.back()->fd, kNoSocket) << i;
  }
  // A slow client too: half a request line and headers, then nothing.
  ASSERT_TRUE(silent.front()->send("POST /desktop/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto [status, took] = s.login();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::cout << "[ figures  ] sign-in beside 200 silent connections: " << ms << " ms\n";
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_LT(ms, 2000);

  // Watch them all for up to twelve seconds.
  auto start = clock::now(), deadline = start + std::chrono::seconds(12);
  std::vector<pollEntry> watched;
  for (auto& c : silent) watched.push_back({c->fd, POLLIN, 0});
  int closed = 0;
  while (closed < 200 && clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (pollAll(watched, static_cast<int>(std::max<std::int64_t>(left, 1))) <= 0) break;
    for (auto& w : watched) {
      if (w.fd == kNoSocket || w.revents == 0) continue;
      char buf[256];
      if (recv(w.fd, buf, sizeof buf, kNoWait) > 0) continue;  // an answer: keep watching for the end
      ++closed;
      w.fd = kNoSocket;
    }
    std::erase_if(watched, [](const pollEntry& w) { return w.fd == kNoSocket; });
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
  std::cout << "[ figures  ] " << closed << " of 200 silent connections closed by the service within " << waited
            << " ms\n";
  EXPECT_EQ(closed, 200);
  EXPECT_LT(waited, 12'000);
}

// Twelve sign-ins at once with the real (64 MiB) password hashing: all succeed, and the service's peak
// memory shows that only a few hashes ran at the same time.
TEST(serviceFlood, concurrentSignInsHashOnlyAFewAtATime) {
  served s("interactive");
  ASSERT_NE(s.port, 0);
  auto hwmBefore = test::peakMemoryKiB(*s.svc);
  std::vector<std::string> statuses(12);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < statuses.size(); ++i) clients.emplace_back([&, i] { statuses[i] = s.login().first; });
  for (auto& t : clients) t.join();
  auto hwmAfter = test::peakMemoryKiB(*s.svc);
  std::cout << "[ figures  ] 12 concurrent sign-ins: service peak " << hwmBefore / 1024 << " -> " << hwmAfter / 1024
            << " MiB\n";
  for (auto& status : statuses) EXPECT_EQ(status, "HTTP/1.1 200 OK");
  // Each hash takes 64 MiB (the service made one at start, for unknown names, so the peak before holds one):
  // two at a time, the cap, add one hash's worth to it, three would add two.
  EXPECT_LT(hwmAfter - hwmBefore, (64 + 32) * 1024) << "KiB of peak memory for twelve sign-ins";
}

// One address holding as many connections as it may: its next one is closed at once, while another
// address is served.
TEST(serviceFlood, oneAddressGetsNoMoreThanItsShareOfConnections) {
  served s;
  ASSERT_NE(s.port, 0);
  std::vector<std::unique_ptr<connection>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<connection>(s.port, "127.0.0.3"));
    ASSERT_NE(held.back()->fd, kNoSocket);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  connection extra(s.port, "127.0.0.3", std::chrono::seconds(3));
  bool closed = false;
  if (extra.fd != kNoSocket) {
    (void)extra.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto answer = extra.receive(&closed);
    EXPECT_EQ(answer, "") << "the connection over the cap was served";
  } else {
    closed = true;  // refused outright
  }
  EXPECT_TRUE(closed) << "the connection over the cap was left open";
  EXPECT_EQ(s.login("127.0.0.4").first, "HTTP/1.1 200 OK");
  // Once the address lets go of its connections it is served again.
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(s.login("127.0.0.3").first, "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace sf::service
