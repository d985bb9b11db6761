/*
 * Runs a small HTTP server on one background thread. The loop accepts a connection, reads one
 * request from it, records it, hands it to the script and writes back the bytes the script
 * returns, then closes the connection. The test thread shares the script and the recorded requests
 * with the server thread under mu_, while the atomic stopping_ ends the waits when the server is
 * destroyed.
 */
#include "account/scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socketLen = int;
namespace {
constexpr int kNoSignal = 0;
void closeSocket(std::intptr_t s) {
  closesocket(static_cast<SOCKET>(s));
}
// Winsock must be started before the first socket call; a static object does it while the
// program's globals are set up, ahead of main.
struct winsock {
  winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
} winsockOnce;
}  // namespace
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using socketLen = socklen_t;
namespace {
// Without this flag, sending to a client that has closed would raise SIGPIPE and end the test
// process; with it send fails and serve returns.
constexpr int kNoSignal = MSG_NOSIGNAL;
void closeSocket(std::intptr_t s) {
  ::close(static_cast<int>(s));
}
}  // namespace
#endif

#include <chrono>
#include <cstring>

namespace sf::test {

namespace {

using sock = decltype(::socket(0, 0, 0));

// Port 0 lets the system pick a free port, which getsockname then reads back. The socket already
// listens on return, so a client may connect before the thread reaches accept.
std::intptr_t listenLoopback(int* port) {
  auto s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(s, 16);
  socketLen len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return static_cast<std::intptr_t>(s);
}

// Waits until the socket is readable or the timeout passes.
bool readable(std::intptr_t s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<sock>(s), &set);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string reply(int status, const std::string& body, const std::string& type, const std::string& extraHeaders) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  if (!type.empty()) out += "Content-Type: " + type + "\r\n";
  // The blank line follows extraHeaders directly, so each extra header must bring its own "\r\n".
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
  return out + body;
}

scriptedServer::scriptedServer(script s) : script_(std::move(s)) {
  listener_ = listenLoopback(&port_);
  thread_ = std::thread([this] { loop(); });
}

scriptedServer::~scriptedServer() {
  {
    // stopping_ is atomic, yet it is set under mu_: otherwise the change could fall between a
    // stalled serve's check and its sleep, the notification would be missed and join would hang.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  closeSocket(listener_);
}

std::vector<seenRequest> scriptedServer::requests() {
  std::lock_guard lock(mu_);
  return seen_;
}

void scriptedServer::setScript(script s) {
  std::lock_guard lock(mu_);
  script_ = std::move(s);
}

void scriptedServer::loop() {
  while (!stopping_) {
    if (!readable(listener_, 50)) continue;
    auto conn = ::accept(static_cast<sock>(listener_), nullptr, nullptr);
    if (static_cast<std::intptr_t>(conn) < 0) continue;
    serve(static_cast<std::intptr_t>(conn));
    closeSocket(static_cast<std::intptr_t>(conn));
  }
}

void scriptedServer::serve(std::intptr_t conn) {
  std::string data;
  char buf[8192];
  std::size_t headEnd = std::string::npos;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto more = [&]() -> bool {
    while (!readable(conn, 50)) {
      if (stopping_ || std::chrono::steady_clock::now() > deadline) return false;
    }
    auto n = ::recv(static_cast<sock>(conn), buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
    if (!more()) return;

  seenRequest r;
  auto head = data.substr(0, headEnd);
  auto lineEnd = head.find("\r\n");
  auto requestLine = head.substr(0, lineEnd);
  auto sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  r.method = requestLine.substr(0, sp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
  // "/a".
  r.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    auto line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
  r.body = data.substr(headEnd + 4);
  while (r.body.size() < length) {
    auto before = data.size();
    if (!more()) return;
    r.body += data.substr(before);
  }

  script s;
  {
    // The request is recorded before it is answered, so a client holding its answer finds it in
    // requests(). The script is copied and run outside the lock, so it may itself call requests().
    std::lock_guard lock(mu_);
    seen_.push_back(r);
    s = script_;
  }
  auto out = s(r);
  if (out == kStall) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return stopping_.load(); });
    return;
  }
  std::size_t sent = 0;
  while (sent < out.size()) {
    auto n = ::send(static_cast<sock>(conn), out.data() + sent,
                    static_cast<int>(std::min<std::size_t>(out.size() - sent, 65536)), kNoSignal);
    if (n <= 0) return;  // the client stopped reading
    sent += static_cast<std::size_t>(n);
  }
}

int closedPort() {
  int port = 0;
  auto s = listenLoopback(&port);
  closeSocket(s);
  return port;
}

}  // namespace sf::test
