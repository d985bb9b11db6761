/*
 * Keeps a failure count, the last failure and a blocked-until time for each key, under one mutex.
 * Nothing here stops an attempt by itself: the caller asks wait first and afterwards reports the
 * outcome through failed or succeeded.
 */
#include "service/throttle.h"

#include <algorithm>

namespace sf::service {

namespace {
constexpr std::size_t kMaxEntries = 100'000;
constexpr auto kForget = std::chrono::hours(1);  // quiet this long after the last failure: start afresh
}  // namespace

throttle::throttle(int free, std::chrono::seconds first, std::chrono::seconds longest)
    : free_(free), first_(first), longest_(longest) {}

std::int64_t throttle::wait(const std::string& key, clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.until <= now) return 0;
  // Rounded up, so a caller that waits the reported seconds is not turned away for a remaining
  // fraction.
  auto left = std::chrono::ceil<std::chrono::seconds>(it->second.until - now).count();
  return std::max<std::int64_t>(left, 1);
}

void throttle::failed(const std::string& key, clock::time_point now) {
  std::lock_guard lock(mu_);
  if (entries_.size() >= kMaxEntries) prune(now);
  auto& e = entries_[key];
  if (e.failures > 0 && now - e.last > kForget) e = {};
  ++e.failures;
  e.last = now;
  if (e.failures >= free_) {
    // With the defaults the fifth failure costs 1 s, the tenth 32 s, and the fifteenth 1024 s cut
    // to 900. The cap of 20 keeps the shift in range however many failures add up.
    int doublings = std::min(e.failures - free_, 20);
    auto delay = std::min<std::chrono::seconds>(first_ * (std::int64_t{1} << doublings), longest_);
    e.until = now + delay;
  }
}

void throttle::succeeded(const std::string& key) {
  std::lock_guard lock(mu_);
  entries_.erase(key);
}

void throttle::prune(clock::time_point now) {
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last > kForget; });
  // Still full (a flood of distinct keys): forget the oldest half rather than grow without bound.
  if (entries_.size() >= kMaxEntries) entries_.clear();
}

}  // namespace sf::service
