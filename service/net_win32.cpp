/*
 * Implements the same socket calls on Winsock, which must be started before any other call and
 * reports errors through WSAGetLastError instead of errno. `listenOn` is where that start happens,
 * so it has to succeed before the other functions have a socket to work on.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "service/net.h"

namespace sf::service {

namespace {

// Winsock counts its users; the service starts it once and never stops it.
bool winsockStarted() {
  // The static initializer runs once even with several threads calling, and a failed start is
  // remembered, not retried.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

unsigned pollingFlag() {
  // No epoll here: libmicrohttpd picks WSAPoll, which has no limit of 64 sockets like select.
  return MHD_USE_AUTO;
}

MHD_socket listenOn(const std::string& host, int port, int* bound) {
  if (!winsockStarted()) return MHD_INVALID_SOCKET;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return MHD_INVALID_SOCKET;
  SOCKET s = INVALID_SOCKET;
  for (auto* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
    // Inheritance is turned off as the socket is created, leaving no moment in which a child
    // process could pick up the handle.
    s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) continue;
    // SO_REUSEADDR would let another program bind the same port here; exclusive use is what it means on Linux.
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    // Winsock has no creation flag for non-blocking mode, so it is set separately, before the
    // socket starts to listen.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 || ::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        ::listen(s, SOMAXCONN) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) return MHD_INVALID_SOCKET;
  sockaddr_storage local{};
  int length = sizeof local;
  getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return s;
}

void closeSocket(MHD_socket s) {
  closesocket(s);
}

std::ptrdiff_t sendSome(MHD_socket s, std::string_view bytes) {
  // Winsock takes the length as an int. A 3 GiB view is offered as 2,147,483,647 bytes, and the
  // returned count tells the caller where to go on.
  int n = ::send(s, bytes.data(), static_cast<int>(bytes.size() > INT_MAX ? INT_MAX : bytes.size()), 0);
  if (n != SOCKET_ERROR) return n;
  int e = WSAGetLastError();
  // A full send buffer is no failure: it gives 0, on which `writeDirect` waits a millisecond and
  // tries again.
  return e == WSAEWOULDBLOCK || e == WSAEINTR ? 0 : -1;
}

std::string addressText(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  else if (a->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  return text;
}

}  // namespace sf::service
