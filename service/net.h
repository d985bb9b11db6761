// The few socket calls the service makes itself, beside libmicrohttpd: one implementation per platform
// (net_posix.cpp, net_win32.cpp).
#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sf::service {

// The daemon flag for waiting on connections: the best the platform has.
unsigned pollingFlag();
// A non-blocking listening socket on host:port (0: any free port) that child processes do not inherit, and
// the port it got; MHD_INVALID_SOCKET when it cannot listen.
MHD_socket listenOn(const std::string& host, int port, int* bound);
void closeSocket(MHD_socket s);
// Sends from the start of `bytes` without blocking: how many were sent, 0 when the socket cannot take any
// now (try again), -1 when the connection failed.
std::ptrdiff_t sendSome(MHD_socket s, std::string_view bytes);
// The numeric address of an IPv4 or IPv6 peer; empty for anything else.
std::string addressText(const sockaddr* a);

}  // namespace sf::service
