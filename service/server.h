// The HTTP side of the local account service: the "desktop/v1/" endpoints the workbench uses (accounts,
// Bambu binding, printer status and control), a small HTML page at "/", JSON errors {"error": message}
// everywhere else.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "service/accounts.h"
#include "service/monitor.h"

namespace sf::service {

struct serverOptions {
  std::string host = "127.0.0.1";
  int port = 8790;                        // 0: any free port (see boundPort)
  std::filesystem::path tlsCert, tlsKey;  // both set: HTTPS
  // One line per answered request: time, method, endpoint and status. Never bodies, headers or queries,
  // so no password, token or code reaches it.
  std::function<void(const std::string&)> log;
  // Tests only: the client address a request is taken to come from, given the real one.
  std::function<std::string(const std::string&)> peerAddress;
};

class server {
 public:
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Binds the listening socket; serving starts with run(). Without `printers` the service knows no Bambu
  // binding and no printers: "status" reports nothing bound and the binding and printer endpoints are absent.
  static Result<std::unique_ptr<server>> bind(accounts& store, const serverOptions& options,
                                              monitor* printers = nullptr);
  int boundPort() const { return port_; }
  // Serves until stop() is called (from any thread).
  Result<void> run();
  // Blocks until run() accepts connections (for callers that run it on another thread).
  void waitUntilRunning() const;
  void stop();

 private:
  server() = default;
  struct impl;
  std::unique_ptr<impl> p_;
  int port_ = 0;
};

}  // namespace sf::service
