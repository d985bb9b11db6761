// The HTTP side of the local account service: the "desktop/v1/" endpoints the workbench uses, a small
// HTML page at "/", JSON errors {"error": message} everywhere else.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "service/accounts.h"

namespace sf::service {

struct serverOptions {
  std::string host = "127.0.0.1";
  int port = 8790;  // 0: any free port (see boundPort)
  std::filesystem::path tlsCert, tlsKey;  // both set: HTTPS
};

class server {
 public:
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Binds the listening socket; serving starts with run().
  static Result<std::unique_ptr<server>> bind(accounts& store, const serverOptions& options);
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
