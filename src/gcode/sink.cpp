/*
 * Gathers small writes in a buffer and passes them to the file in blocks; the first failure is
 * kept and returned by every later write or flush.
 */
#include "gcode/sink.h"

#include <cstring>

namespace sf::gcode {

fileSink::fileSink(platform::file& f, std::size_t bufferSize) : f_(f), buf_(bufferSize) {}

Result<void> fileSink::write(std::string_view bytes) {
  if (error_) return fail(*error_);
  total_ += bytes.size();
  if (bytes.size() > buf_.size() - used_) {
    // Buffered bytes go out first, or the larger block would overtake them in the file.
    if (auto r = flush(); !r) return r;
    // Larger than the whole buffer: straight through.
    if (bytes.size() >= buf_.size()) {
      if (auto r = f_.write(bytes); !r) {
        error_ = r.error();
        return r;
      }
      return {};
    }
  }
  std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> fileSink::flush() {
  if (error_) return fail(*error_);
  if (used_ == 0) return {};
  auto r = f_.write(std::string_view(buf_.data(), used_));
  used_ = 0;
  if (!r) error_ = r.error();
  return r;
}

}  // namespace sf::gcode
