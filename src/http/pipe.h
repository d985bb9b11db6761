// An in-memory pipe between two threads: one writes a body while the other reads it. The writer ends the
// stream with close() (the reader sees the end) or closeWithError() (the reader sees that error once the
// bytes before it are read). Closing the read end makes every further write fail, so a writer blocked on a
// full pipe is released when the reader gives up.
#pragma once

#include <memory>
#include <utility>

#include "http/body.h"

namespace sf::http {

namespace detail {
struct pipeState;
}

class pipeReader final : public bodyReader {
 public:
  explicit pipeReader(std::shared_ptr<detail::pipeState> s) : s_(std::move(s)) {}
  ~pipeReader() override;
  pipeReader(pipeReader&&) noexcept = default;
  pipeReader& operator=(pipeReader&& other) noexcept;

  // Blocks until bytes, the end or the writer's error arrive.
  Result<std::size_t> read(char* buf, std::size_t n) override;
  // Closes the read end: pending and later writes fail.
  void close();

 private:
  std::shared_ptr<detail::pipeState> s_;
};

class pipeWriter final : public bodyWriter {
 public:
  explicit pipeWriter(std::shared_ptr<detail::pipeState> s) : s_(std::move(s)) {}
  // Closes the write end (a normal end) if it is still open.
  ~pipeWriter() override;
  pipeWriter(pipeWriter&&) noexcept = default;
  pipeWriter& operator=(pipeWriter&& other) noexcept;

  // Blocks while the pipe is full; fails once the read end is closed.
  Result<void> write(std::string_view bytes) override;
  void close();
  void closeWithError(Error e);

 private:
  std::shared_ptr<detail::pipeState> s_;
};

// A pipe holding at most capacity bytes in flight.
std::pair<pipeReader, pipeWriter> makePipe(std::size_t capacity = 256 * 1024);

}  // namespace sf::http
