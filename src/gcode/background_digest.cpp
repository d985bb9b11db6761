/*
 * Computes an MD5 by passing buffers between the caller and one worker thread. The caller fills
 * the current buffer through room() and commit(), or update(); a full one is queued, hashed by the
 * worker and put back on the free list. If no thread can be started, the same hand-over hashes in
 * place. hex() comes last, as it queues the partly filled buffer and ends the worker.
 */
#include "gcode/background_digest.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/block_pool.h"
#include "platform/crypto.h"

namespace sf::gcode {

struct backgroundDigest::state {
  // Used by one thread at a time: the worker while it runs, the caller once it is joined or if it
  // never started.
  platform::digest md5{platform::digest::kind::md5};
  std::size_t bufferSize = 0;
  std::vector<base::blockPool::block> buffers;

  // Guards free, full and closing. The fields current and used belong to the caller alone and need
  // no lock.
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::size_t> free;                         // buffer indexes ready to fill
  std::deque<std::pair<std::size_t, std::size_t>> full;  // (index, length) waiting for the thread
  bool closing = false;
  std::thread worker;
  bool threaded = false;

  // The buffer being filled by the caller (none: SIZE_MAX).
  std::size_t current = SIZE_MAX;
  std::size_t used = 0;

  void run() {
    for (;;) {
      std::pair<std::size_t, std::size_t> job;
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return !full.empty() || closing; });
        // Reached only with an empty queue, so closing never drops buffers that are still waiting.
        if (full.empty()) return;
        job = full.front();
        full.pop_front();
      }
      // Hashed outside the lock so the caller can go on filling; the index is in neither list now,
      // so nobody else touches this buffer.
      md5.update(buffers[job.first].get(), job.second);
      {
        std::lock_guard lock(m);
        free.push_back(job.first);
      }
      changed.notify_all();
    }
  }

  // Call only when no buffer is current, or its index would be lost. The wait ends because each
  // buffer not free is queued or being hashed, and the worker returns it.
  void take() {
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return !free.empty(); });
    current = free.back();
    free.pop_back();
    used = 0;
  }

  void handOver() {
    if (current == SIZE_MAX) return;
    if (!threaded) {
      md5.update(buffers[current].get(), used);
      std::lock_guard lock(m);
      free.push_back(current);
    } else {
      std::lock_guard lock(m);
      full.emplace_back(current, used);
    }
    current = SIZE_MAX;
    changed.notify_all();
  }

  void stop() {
    if (!threaded) return;
    {
      std::lock_guard lock(m);
      closing = true;
    }
    changed.notify_all();
    worker.join();
    threaded = false;
  }
};

backgroundDigest::backgroundDigest(std::size_t buffers, std::size_t bufferSize) : s_(std::make_unique<state>()) {
  auto& s = *s_;
  s.bufferSize = std::max<std::size_t>(bufferSize, 1);
  // At least two buffers, so one can be filled while the other is hashed. The vector is complete
  // before the thread starts and is not resized afterwards, so the worker reads it unlocked.
  for (std::size_t i = 0; i < std::max<std::size_t>(buffers, 2); ++i) {
    s.buffers.push_back(base::blockPool::of(s.bufferSize));
    s.free.push_back(i);
  }
  try {
    s.worker = std::thread([&s] { s.run(); });
    s.threaded = true;
  } catch (...) {
    // No thread to be had: digest on the caller's thread instead.
  }
}

backgroundDigest::~backgroundDigest() {
  if (s_) s_->stop();
}

std::span<char> backgroundDigest::room() {
  auto& s = *s_;
  if (s.current == SIZE_MAX) s.take();
  return {s.buffers[s.current].get() + s.used, s.bufferSize - s.used};
}

void backgroundDigest::commit(std::size_t n) {
  auto& s = *s_;
  if (s.current == SIZE_MAX) return;
  s.used += std::min(n, s.bufferSize - s.used);
  // Only a full buffer is handed over: with 4-byte buffers, a 10-byte update() queues 4 and 4 and
  // leaves 2 for hex().
  if (s.used == s.bufferSize) s.handOver();
}

void backgroundDigest::update(std::string_view bytes) {
  while (!bytes.empty()) {
    auto r = room();
    std::size_t k = std::min(r.size(), bytes.size());
    std::memcpy(r.data(), bytes.data(), k);
    commit(k);
    bytes.remove_prefix(k);
  }
}

std::string backgroundDigest::hex() {
  auto& s = *s_;
  s.handOver();
  s.stop();
  return s.md5.hex();
}

}  // namespace sf::gcode
