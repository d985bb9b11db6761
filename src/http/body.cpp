/*
 * Moves body bytes between readers and writers under size limits. The loops in readAll() and
 * copy() take a read of 0 as the end of the source and pass a failure up at once.
 */
#include "http/body.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sf::http {

Result<std::size_t> stringReader::read(char* buf, std::size_t n) {
  std::size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

Result<std::size_t> fileReader::read(char* buf, std::size_t n) {
  return f_.read(buf, n);
}

Result<std::size_t> limitReader::read(char* buf, std::size_t n) {
  // Must come before the probe, which would take a byte from the source for an empty request.
  if (n == 0) return 0;
  if (left_ == 0) {
    // Exactly at the limit: the body may end here, or there is more than we accept.
    char probe;
    auto k = TRY(src_->read(&probe, 1));
    if (k == 0) return 0;
    return fail(std::string(kTooLarge));
  }
  // Asking for no more than is left keeps left_ from wrapping below zero: with 10 left and n of
  // 64, want is 10.
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
  auto k = TRY(src_->read(buf, want));
  left_ -= k;
  return k;
}

Result<std::string> readAll(bodyReader& src, std::uint64_t limit) {
  std::string out;
  std::vector<char> buf(kChunk);
  for (;;) {
    auto k = TRY(src.read(buf.data(), buf.size()));
    if (k == 0) return out;
    if (out.size() + k > limit) return fail(std::string(kTooLarge));
    out.append(buf.data(), k);
  }
}

Result<std::uint64_t> copy(bodyWriter& dst, bodyReader& src, std::uint64_t max) {
  std::vector<char> buf(kChunk);
  std::uint64_t total = 0;
  while (total < max) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), max - total));
    auto k = TRY(src.read(buf.data(), want));
    if (k == 0) break;
    TRY(dst.write(std::string_view(buf.data(), k)));
    total += k;
  }
  return total;
}

}  // namespace sf::http
