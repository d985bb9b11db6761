// Worker threads for work cut into numbered slots that the caller hands out and collects in order: the
// deflating of program chunks and the inflating of restart runs. Each worker owns one context (a deflate
// or inflate stream of zlib or ISA-L); the job runs on a slot index with the worker's context. Without any thread (none
// asked for, or none could be started) the caller runs each job itself when it submits it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"

namespace sf::zip {

template <class Context>
class orderedPool {
 public:
  using job = std::function<void(Context&, std::size_t)>;

  orderedPool() = default;
  orderedPool(const orderedPool&) = delete;
  orderedPool& operator=(const orderedPool&) = delete;
  // Joins the workers; a slot still queued is dropped, so callers wait for what they submitted first.
  ~orderedPool() {
    {
      std::lock_guard lock(m_);
      closing_ = true;
    }
    changed_.notify_all();
    for (auto& t : workers_) t.join();
  }

  // `contexts` holds one context per thread asked for, at least one (the caller's when there is no thread).
  void start(std::vector<std::unique_ptr<Context>> contexts, std::size_t threads, std::size_t slots, job run) {
    INVARIANT(!contexts.empty());
    contexts_ = std::move(contexts);
    run_ = std::move(run);
    done_.assign(slots, 0);
    try {
      for (std::size_t i = 0; i < threads && i < contexts_.size(); ++i) {
        Context* c = contexts_[i].get();
        workers_.emplace_back([this, c] { work(*c); });
      }
    } catch (...) {
      // Fewer threads than asked; with none the caller runs the jobs.
    }
  }

  void submit(std::size_t k) {
    INVARIANT(k < done_.size());
    if (workers_.empty()) {
      run_(*contexts_.front(), k);
      done_[k] = 1;
      return;
    }
    {
      std::lock_guard lock(m_);
      done_[k] = 0;
      queue_.push_back(k);
    }
    changed_.notify_all();
  }

  void waitFor(std::size_t k) {
    INVARIANT(k < done_.size());
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return done_[k] != 0; });
  }

 private:
  void work(Context& c) {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        k = queue_.front();
        queue_.pop_front();
      }
      run_(c, k);
      {
        std::lock_guard lock(m_);
        done_[k] = 1;
      }
      changed_.notify_all();
    }
  }

  std::vector<std::unique_ptr<Context>> contexts_;
  job run_;
  std::vector<char> done_;  // per slot, guarded by m_ while workers run
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable changed_;
  std::deque<std::size_t> queue_;
  bool closing_ = false;
};

}  // namespace sf::zip
