/*
 * Implements the service's socket calls on POSIX file descriptors and errno. `listenOn` gives the
 * server its listening socket and real port before the daemon starts; `sendSome` and `addressText`
 * then serve the connections the daemon accepted.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "service/net.h"

namespace sf::service {

unsigned pollingFlag() {
  return MHD_USE_EPOLL;
}

MHD_socket listenOn(const std::string& host, int port, int* bound) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return MHD_INVALID_SOCKET;
  int fd = -1;
  // Addresses are tried in getaddrinfo's order until one both binds and listens. A failed one is
  // closed and fd goes back to -1, which keeps the loop going.
  for (auto* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return MHD_INVALID_SOCKET;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // With port 0 the kernel chose the port, so it is read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  *bound = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return fd;
}

void closeSocket(MHD_socket s) {
  ::close(s);
}

std::ptrdiff_t sendSome(MHD_socket s, std::string_view bytes) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
  // ends the process by default.
  ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

std::string addressText(const sockaddr* a) {
  // Zeroed, so a family other than these two yields an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (a->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  else if (a->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  return text;
}

}  // namespace sf::service
