// The service program under the floods a hostile or broken client can send over loopback: bodies far
// beyond the limit (chunked or declared), hundreds of connections that send nothing, many sign-ins with
// real password hashing at once, and one address opening more connections than it may hold. Every case
// is bounded by socket timeouts and stops by itself. Several loopback addresses (127.0.0.x) stand for
// several clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A TCP connection to the service from a chosen loopback address, with send and receive timeouts.
struct connection {
  int fd = -1;

  connection(int port, const std::string& from, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~connection() {
    if (fd >= 0) ::close(fd);
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  bool send(std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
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
      if (closed) *closed = n == 0 || errno == ECONNRESET;
      return out;
    }
  }
};

int portOf(const std::string& url) {
  return std::stoi(url.substr(url.rfind(':') + 1));
}

// A figure of /proc/<pid>/status in KiB ("VmHWM", "VmRSS").
std::int64_t statusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1));
  return -1;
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
    auto added = test::runProgram(test::programDir() / "swapforge-account-service",
                                  {"add-user", "--data", data.string(), "--hash-cost", cost, "demo"}, "demo password\n",
                                  dir.path());
    EXPECT_EQ(added.code, 0) << added.err;
    svc = std::make_unique<test::accountService>(test::programDir() / "swapforge-account-service", data,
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
    auto hwmBefore = statusKiB(s.svc->pid, "VmHWM");
    connection c(s.port, "127.0.0.1", std::chrono::seconds(5));
    ASSERT_GE(c.fd, 0);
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
    if (!answered) shutdown(c.fd, SHUT_WR);
    reader.join();
    auto hwmAfter = statusKiB(s.svc->pid, "VmHWM");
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
    ASSERT_GE(silent.back()->fd, 0) << i;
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
  std::vector<pollfd> watched;
  for (auto& c : silent) watched.push_back({c->fd, POLLIN, 0});
  int closed = 0;
  while (closed < 200 && clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (poll(watched.data(), watched.size(), static_cast<int>(std::max<std::int64_t>(left, 1))) <= 0) break;
    for (auto& w : watched) {
      if (w.fd < 0 || w.revents == 0) continue;
      char buf[256];
      if (recv(w.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) continue;  // an answer: keep watching for the end
      ++closed;
      w.fd = -1;  // poll ignores it from now on
    }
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
  auto hwmBefore = statusKiB(s.svc->pid, "VmHWM");
  std::vector<std::string> statuses(12);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < statuses.size(); ++i) clients.emplace_back([&, i] { statuses[i] = s.login().first; });
  for (auto& t : clients) t.join();
  auto hwmAfter = statusKiB(s.svc->pid, "VmHWM");
  std::cout << "[ figures  ] 12 concurrent sign-ins: service peak " << hwmBefore / 1024 << " -> " << hwmAfter / 1024
            << " MiB\n";
  for (auto& status : statuses) EXPECT_EQ(status, "HTTP/1.1 200 OK");
  // Each hash takes 64 MiB (the service made one at start, for unknown names): two at a time, the cap,
  // stay well under three hashes' worth.
  EXPECT_LT(hwmAfter, (2 * 64 + 40) * 1024) << "KiB of peak memory for twelve sign-ins";
}

// One address holding as many connections as it may: its next one is closed at once, while another
// address is served.
TEST(serviceFlood, oneAddressGetsNoMoreThanItsShareOfConnections) {
  served s;
  ASSERT_NE(s.port, 0);
  std::vector<std::unique_ptr<connection>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<connection>(s.port, "127.0.0.3"));
    ASSERT_GE(held.back()->fd, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  connection extra(s.port, "127.0.0.3", std::chrono::seconds(3));
  bool closed = false;
  if (extra.fd >= 0) {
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
