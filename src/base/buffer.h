// Byte buffers that are about to be overwritten: growing one leaves the new bytes as they are instead of
// zeroing them, so a large buffer costs nothing until it is written (and its pages are first touched by
// the thread that fills it).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace sf::base {

template <class T>
class rawBuffer {
 public:
  rawBuffer() = default;
  explicit rawBuffer(std::size_t n) { resize(n); }

  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }

  // The first min(n, size()) values stay; any further ones are left unset.
  void resize(std::size_t n) {
    if (n > capacity_) {
      auto bigger = std::make_unique_for_overwrite<T[]>(n);
      if (size_ > 0) std::memcpy(bigger.get(), p_.get(), size_ * sizeof(T));
      p_ = std::move(bigger);
      capacity_ = n;
    }
    size_ = n;
  }
  void assign(const T* first, const T* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    size_ = 0;
    resize(n);
    if (n > 0) std::memcpy(p_.get(), first, n * sizeof(T));
  }

 private:
  std::unique_ptr<T[]> p_;
  std::size_t size_ = 0, capacity_ = 0;
};

using byteBuffer = rawBuffer<unsigned char>;
using charBuffer = rawBuffer<char>;

}  // namespace sf::base
