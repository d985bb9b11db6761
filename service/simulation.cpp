#include "service/simulation.h"

#include <algorithm>
#include <cmath>

namespace sf::service {

std::optional<simFinished> advance(simPrinter& p, std::int64_t now, double speed) {
  if (now <= p.mark) return std::nullopt;  // a clock that steps back never undoes progress
  if (p.state != "PREPARE" && p.state != "RUNNING") {
    p.mark = now;
    return std::nullopt;
  }
  double end = kPrepareSeconds + static_cast<double>(p.jobSeconds);
  double e = p.elapsed + static_cast<double>(now - p.mark) * speed;
  if (e >= end) {
    simFinished f{p.mark + static_cast<std::int64_t>(std::ceil((end - p.elapsed) / speed))};
    p.state = "FINISH";
    p.elapsed = end;
    p.mark = now;
    return f;
  }
  p.state = e < kPrepareSeconds ? "PREPARE" : "RUNNING";
  p.elapsed = e;
  p.mark = now;
  return std::nullopt;
}

int progressOf(const simPrinter& p) {
  if (p.state == "IDLE" || p.state == "PREPARE") return 0;
  if (p.state == "FINISH") return 100;
  if (p.jobSeconds <= 0) return 0;
  double printed = std::max(0.0, p.elapsed - kPrepareSeconds);
  return std::clamp(static_cast<int>(printed * 100 / static_cast<double>(p.jobSeconds)), 0, 99);
}

std::int64_t remainingMinutesOf(const simPrinter& p) {
  if (p.state != "PREPARE" && p.state != "RUNNING" && p.state != "PAUSE") return 0;
  double printed = std::max(0.0, p.elapsed - kPrepareSeconds);
  double left = std::max(0.0, static_cast<double>(p.jobSeconds) - printed);
  return static_cast<std::int64_t>(std::ceil(left / 60));
}

bool jobActive(std::string_view state) {
  return state == "PREPARE" || state == "RUNNING" || state == "PAUSE";
}

}  // namespace sf::service
