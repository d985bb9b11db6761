// Memory blocks of one size, handed out and taken back, and kept for the next taker up to a limit. Short-
// lived workers that come one after another (the read-ahead and digest of each plate scanned) then reuse
// the same memory instead of having fresh pages zeroed and mapped in for every one of them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace sf::base {

class blockPool {
 public:
  struct giveBack {
    blockPool* pool = nullptr;  // none: the block was made for one taker and is freed
    void operator()(char* p) const noexcept;
  };
  using block = std::unique_ptr<char[], giveBack>;

  // Keeps at most `keep` blocks of `blockSize` bytes while nobody holds them.
  blockPool(std::size_t blockSize, std::size_t keep) : size_(blockSize), keep_(keep) {}
  ~blockPool();
  blockPool(const blockPool&) = delete;
  blockPool& operator=(const blockPool&) = delete;

  std::size_t blockSize() const { return size_; }
  // A block of blockSize() bytes, contents unset.
  block take();

  // A block of `n` bytes: from the shared pool of 1 MiB blocks when n is that size, made afresh otherwise.
  static block of(std::size_t n);

 private:
  std::size_t size_, keep_;
  std::mutex m_;
  std::vector<char*> free_;
};

}  // namespace sf::base
