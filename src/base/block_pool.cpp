#include "base/block_pool.h"

namespace sf::base {

void blockPool::giveBack::operator()(char* p) const noexcept {
  if (p == nullptr) return;
  if (pool != nullptr) {
    std::lock_guard lock(pool->m_);
    if (pool->free_.size() < pool->keep_) {
      try {
        pool->free_.push_back(p);
        return;
      } catch (...) {
        // No room to note it: free it instead.
      }
    }
  }
  delete[] p;
}

blockPool::~blockPool() {
  for (char* p : free_) delete[] p;
}

blockPool::block blockPool::take() {
  {
    std::lock_guard lock(m_);
    if (!free_.empty()) {
      char* p = free_.back();
      free_.pop_back();
      return block(p, giveBack{this});
    }
  }
  return block(new char[size_], giveBack{this});
}

blockPool::block blockPool::of(std::size_t n) {
  // Enough for the read-ahead and the digest of a scan, and of the scan after it.
  // Never destroyed: a block may come back while the program ends.
  static blockPool& shared = *new blockPool(std::size_t{1} << 20, 16);
  if (n == shared.blockSize()) return shared.take();
  return block(new char[n], giveBack{});
}

}  // namespace sf::base
