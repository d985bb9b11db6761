// A scripted HTTP server on 127.0.0.1 with an ephemeral port, for hostile and exact answers the real
// account service never gives. Connections are served one at a time; each answer closes its connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sf::test {

struct seenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// The raw bytes of an answer; kStall keeps the connection open without answering until the server stops.
using script = std::function<std::string(const seenRequest&)>;
inline const std::string kStall = "\x01stall";

std::string reply(int status, const std::string& body, const std::string& type = "application/json",
                  const std::string& extraHeaders = "");

class scriptedServer {
 public:
  explicit scriptedServer(script s);
  ~scriptedServer();
  scriptedServer(const scriptedServer&) = delete;
  scriptedServer& operator=(const scriptedServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<seenRequest> requests();
  void setScript(script s);

 private:
  void loop();
  void serve(std::intptr_t conn);

  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  script script_;
  std::vector<seenRequest> seen_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedPort();

}  // namespace sf::test
