// Login throttling: after a few failures for one key (a user name, a client address) every further
// attempt must wait, twice as long after each new failure, so passwords cannot be guessed quickly.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sf::service {

class throttle {
 public:
  using clock = std::chrono::steady_clock;

  // `free` failures pass without delay; then the wait starts at `first` and doubles up to `longest`.
  explicit throttle(int free = 5, std::chrono::seconds first = std::chrono::seconds(1),
                    std::chrono::seconds longest = std::chrono::minutes(15));

  // Seconds the key must still wait (0: it may try now).
  std::int64_t wait(const std::string& key, clock::time_point now = clock::now());
  void failed(const std::string& key, clock::time_point now = clock::now());
  void succeeded(const std::string& key);

 private:
  struct entry {
    int failures = 0;
    clock::time_point until{};
    clock::time_point last{};
  };
  void prune(clock::time_point now);

  int free_;
  std::chrono::seconds first_, longest_;
  std::mutex mu_;
  std::unordered_map<std::string, entry> entries_;
};

}  // namespace sf::service
