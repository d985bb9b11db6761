// The fewest plates that make a target: an integer program over the plates that can make the product
// (each plate a whole number of copies, every component's need covered), solved by branch and bound over
// linear relaxations and seeded with the recommendation, so the answer is never worse than it. Among the
// answers with the fewest plates the one with the least printing time wins.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/documents.h"

namespace sf::production {

// A covering problem: choose copies x[i] ≥ 0 of each plate so that Σ yield[c][i] · x[i] ≥ need[c] for every
// component c, with the fewest plates Σ x[i], then the fewest seconds Σ seconds[i] · x[i].
struct coverProblem {
  std::vector<std::vector<std::int64_t>> yield;  // [component][plate] units per copy, ≥ 0
  std::vector<std::int64_t> need;                // [component] > 0, each made by some plate
  std::vector<std::int64_t> seconds;             // [plate] > 0
};

struct coverAnswer {
  std::vector<std::int64_t> copies;  // [plate]
  bool proven = false;               // the search finished: no answer has fewer plates (or equal plates, less time)
};

// Improves on `start` (a feasible choice) until the search is complete or the deadline passes.
coverAnswer solveCover(const coverProblem& p, std::vector<std::int64_t> start,
                       std::chrono::steady_clock::time_point deadline);

// Plates and seconds of a choice.
std::int64_t plateCount(const std::vector<std::int64_t>& copies);
std::int64_t secondsOf(const coverProblem& p, const std::vector<std::int64_t>& copies);

// The runs of `recommend` with the fewest plates, for the planner's exact mode.
struct fewestRuns {
  nlohmann::json runs;            // as `recommend` gives them
  std::int64_t plates = 0;        // plates of these runs
  std::int64_t greedyPlates = 0;  // plates of the recommendation "few"
  bool proven = false;            // false when the time ran out first and the best found is kept
};

inline constexpr std::chrono::milliseconds kExactBudget{200};

Result<fewestRuns> fewestPlates(const store::state& s, const nlohmann::json& product, std::int64_t target,
                                const nlohmann::json& covered,
                                std::chrono::steady_clock::duration budget = kExactBudget);

// What the plan page and the planner say about a plan saved in exact mode: its plates, how many fewer than
// the recommendation, and whether the time ran out first; empty for other plans.
std::string exactNote(const nlohmann::json& plan);

}  // namespace sf::production
