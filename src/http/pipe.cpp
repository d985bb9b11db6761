/*
 * Moves bytes from one thread to another through a bounded queue that both ends own jointly. One
 * mutex guards the queue, the closed flags and the error, and one condition variable serves both
 * directions: the reader waits for bytes or an end, the writer for room. So each change wakes all
 * waiters, and each checks its own condition again.
 */
#include "http/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

namespace sf::http {

namespace detail {
struct pipeState {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<char> bytes;
  std::size_t capacity = 0;
  bool writeClosed = false;
  bool readClosed = false;
  std::optional<Error> err;  // the writer's error, seen by the reader after the bytes before it
};
}  // namespace detail

namespace {
constexpr std::string_view kClosed = "数据通道已关闭";
}

pipeReader::~pipeReader() {
  close();
}

pipeReader& pipeReader::operator=(pipeReader&& other) noexcept {
  if (this != &other) {
    // The old pipe must be closed here: once s_ is replaced, nothing on this side could release a
    // writer waiting for room.
    close();
    s_ = std::move(other.s_);
  }
  return *this;
}

Result<std::size_t> pipeReader::read(char* buf, std::size_t n) {
  if (!s_) return fail(std::string(kClosed));
  if (n == 0) return 0;
  std::unique_lock lock(s_->mu);
  s_->changed.wait(lock, [&] { return !s_->bytes.empty() || s_->writeClosed || s_->readClosed; });
  if (s_->readClosed) return fail(std::string(kClosed));
  // An end shows only after the queue is drained: with 3 bytes queued and then an error, a read of
  // 10 returns 3 and the next one fails.
  if (s_->bytes.empty()) {
    if (s_->err) return fail(*s_->err);
    return 0;
  }
  std::size_t k = std::min(n, s_->bytes.size());
  std::copy_n(s_->bytes.begin(), k, buf);
  s_->bytes.erase(s_->bytes.begin(), s_->bytes.begin() + static_cast<std::ptrdiff_t>(k));
  s_->changed.notify_all();
  return k;
}

void pipeReader::close() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  s_->readClosed = true;
  s_->bytes.clear();
  s_->changed.notify_all();
}

pipeWriter::~pipeWriter() {
  close();
}

pipeWriter& pipeWriter::operator=(pipeWriter&& other) noexcept {
  if (this != &other) {
    close();
    s_ = std::move(other.s_);
  }
  return *this;
}

Result<void> pipeWriter::write(std::string_view bytes) {
  if (!s_) return fail(std::string(kClosed));
  std::unique_lock lock(s_->mu);
  while (!bytes.empty()) {
    s_->changed.wait(lock, [&] { return s_->readClosed || s_->writeClosed || s_->bytes.size() < s_->capacity; });
    if (s_->readClosed || s_->writeClosed) return fail(std::string(kClosed));
    // Long input goes in pieces: 10 bytes into a pipe of capacity 4 take at least three rounds.
    std::size_t k = std::min(bytes.size(), s_->capacity - s_->bytes.size());
    s_->bytes.insert(s_->bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
    bytes.remove_prefix(k);
    s_->changed.notify_all();
  }
  return {};
}

void pipeWriter::close() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  s_->writeClosed = true;
  s_->changed.notify_all();
}

void pipeWriter::closeWithError(Error e) {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  // The first ending wins, so an error after a normal close is dropped.
  if (!s_->writeClosed) s_->err = std::move(e);
  s_->writeClosed = true;
  s_->changed.notify_all();
}

std::pair<pipeReader, pipeWriter> makePipe(std::size_t capacity) {
  auto s = std::make_shared<detail::pipeState>();
  // With a capacity of 0 the writer would wait for room that never comes.
  s->capacity = std::max<std::size_t>(capacity, 1);
  return {pipeReader(s), pipeWriter(s)};
}

}  // namespace sf::http
