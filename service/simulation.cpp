/*
 * Derives what a printer reports from one number, the simulated seconds elapsed in its job, by
 * mapping it to a plate and the seconds printed of that plate. advance moves that number and the
 * state; the other functions just read the record, so their answers are as of the last advance. No
 * lock is taken, so threads sharing a record must serialise access themselves.
 */
#include "service/simulation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sf::service {

namespace {

std::int64_t platesOf(const simPrinter& p) {
  return std::max<std::int64_t>(p.plates, 1);
}

// Where the job is: the plate (from 0) and the simulated seconds printed of it; during a change, the plate
// after it with nothing printed.
std::pair<std::int64_t, double> position(const simPrinter& p) {
  double into = std::max(0.0, p.elapsed - kPrepareSeconds);
  // With two plates of 600 s and a change of 60 s the period is 660. At 920 s elapsed, 620 s into
  // printing, plate 0 is past its 600 s, so the result is plate 1 with 0 printed.
  double period = static_cast<double>(p.jobSeconds + std::max<std::int64_t>(p.changeSeconds, 0));
  if (period <= 0) return {0, 0};
  // No change follows the last plate, so the index stops there instead of naming a plate the job
  // does not have.
  auto plate = std::min(static_cast<std::int64_t>(into / period), platesOf(p) - 1);
  double printed = into - static_cast<double>(plate) * period;
  if (printed >= static_cast<double>(p.jobSeconds) && plate + 1 < platesOf(p)) return {plate + 1, 0};
  return {plate, std::min(printed, static_cast<double>(p.jobSeconds))};
}

}  // namespace

double jobEnd(const simPrinter& p) {
  auto n = platesOf(p);
  return kPrepareSeconds + static_cast<double>(n * p.jobSeconds + (n - 1) * std::max<std::int64_t>(p.changeSeconds, 0));
}

std::int64_t plateOf(const simPrinter& p) {
  if (p.state == "IDLE" || p.state == "PREPARE") return 0;
  return position(p).first + 1;
}

std::optional<simFinished> advance(simPrinter& p, std::int64_t now, double speed) {
  if (now <= p.mark) return std::nullopt;  // a clock that steps back never undoes progress
  if (p.state != "PREPARE" && p.state != "RUNNING") {
    p.mark = now;
    return std::nullopt;
  }
  double end = jobEnd(p);
  double e = p.elapsed + static_cast<double>(now - p.mark) * speed;
  if (e >= end) {
    // The finish is dated to when the end was reached, not to now: with 60 simulated seconds left
    // at speed 10 it is 6 s after mark, however late this call comes.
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
  double printed = position(p).second;
  // Capped at 99 so that 100 is reported by the FINISH state alone.
  return std::clamp(static_cast<int>(printed * 100 / static_cast<double>(p.jobSeconds)), 0, 99);
}

std::int64_t remainingMinutesOf(const simPrinter& p) {
  if (p.state != "PREPARE" && p.state != "RUNNING" && p.state != "PAUSE") return 0;
  // Preparation time is not part of the minutes left; the full plate is reported until printing
  // starts.
  double printed = p.state == "PREPARE" ? 0.0 : position(p).second;
  double left = std::max(0.0, static_cast<double>(p.jobSeconds) - printed);
  return static_cast<std::int64_t>(std::ceil(left / 60));
}

bool jobActive(std::string_view state) {
  return state == "PREPARE" || state == "RUNNING" || state == "PAUSE";
}

}  // namespace sf::service
