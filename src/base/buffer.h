// Byte buffers that are about to be overwritten: growing one leaves the new bytes as they are instead of
// zeroing them, so a large buffer costs nothing until it is written (and its pages are touched by the
// thread that fills it).
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace sf::base {

template <class T>
struct noFillAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = noFillAllocator<U>;
  };
  noFillAllocator() noexcept = default;
  template <class U>
  noFillAllocator(const noFillAllocator<U>&) noexcept {}

  // Default construction leaves the value uninitialised; anything else constructs as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const noFillAllocator<T>&, const noFillAllocator<U>&) noexcept {
  return true;
}

using byteBuffer = std::vector<unsigned char, noFillAllocator<unsigned char>>;
using charBuffer = std::vector<char, noFillAllocator<char>>;

}  // namespace sf::base
