/*
 * Finds the fewest plate runs that meet a product's needs, by branch and bound over linear
 * programs. fewestPlates() turns the needs and the usable plates into a cover problem and hands it
 * to solveCover() with the step-by-step recommendation as the starting choice. The search then
 * narrows the copy bounds node by node; each node solves a fresh tableau, whose optimum serves as
 * a lower bound and as the point to round and branch on. The start has to cover the needs already,
 * because it is the answer when nothing better turns up before the deadline.
 */
#include "production/exact.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "doc/values.h"
#include "production/book.h"
#include "production/plans.h"
#include "production/products.h"

namespace sf::production {

namespace {

// Tableau entries and reduced costs this close to zero count as zero, so rounding noise is not
// pivoted on.
constexpr double kEps = 1e-9;

// A linear program min c·x over x ≥ 0 with rows a·x ≥ b, solved by the two-phase simplex method on a dense
// tableau (most negative reduced cost, falling back to the smallest index when it stalls, so it never
// cycles). The problems here have a few dozen rows and columns.
struct lpRow {
  // One coefficient per variable. Upper bounds are written with negated signs: x ≤ 5 is the row -x
  // ≥ -5.
  std::vector<double> a;
  double b = 0;
};

// Columns are the n_ variables, then one slack per row, then one artificial for each row with a
// positive b; the extra last column is the right-hand side. minimize() pivots these rows in place.
class tableau {
 public:
  tableau(std::size_t n, const std::vector<lpRow>& rows) : n_(n), m_(rows.size()) {
    std::size_t arts = 0;
    for (const auto& r : rows) arts += r.b > 0;
    cols_ = n_ + m_ + arts;
    t_.assign(m_, std::vector<double>(cols_ + 1, 0.0));
    basis_.resize(m_);
    std::size_t art = n_ + m_;
    for (std::size_t r = 0; r < m_; ++r) {
      auto& row = t_[r];
      // Negating the row makes its right-hand side non-negative, so its slack can start in the
      // basis: -x ≥ -5 becomes x + s = 5 with s = 5.
      if (rows[r].b <= 0) {
        for (std::size_t j = 0; j < n_; ++j) row[j] = -rows[r].a[j];
        row[n_ + r] = 1;
        row[cols_] = -rows[r].b;
        basis_[r] = n_ + r;
      } else {
        // Here x = 0 breaks the row, so an artificial fills the gap at first: 2x ≥ 3 becomes 2x -
        // s + a = 3 with a = 3.
        for (std::size_t j = 0; j < n_; ++j) row[j] = rows[r].a[j];
        row[n_ + r] = -1;
        row[art] = 1;
        row[cols_] = rows[r].b;
        basis_[r] = art++;
      }
    }
  }

  // The optimum x, or nothing when the rows cannot all hold.
  std::optional<std::vector<double>> minimize(const std::vector<double>& c) {
    // Phase one charges only for artificials. If their smallest sum stays above zero, no x meets
    // every row.
    std::vector<double> phase1(cols_, 0.0);
    for (std::size_t j = n_ + m_; j < cols_; ++j) phase1[j] = 1;
    if (!run(phase1, cols_)) return std::nullopt;
    if (value_ > 1e-7) return std::nullopt;
    // Artificials still in the basis sit at zero: swap them for any other column of their row.
    for (std::size_t r = 0; r < m_; ++r) {
      if (basis_[r] < n_ + m_) continue;
      for (std::size_t j = 0; j < n_ + m_; ++j)
        if (std::abs(t_[r][j]) > kEps) {
          // A row where no such column is found is redundant; its artificial can stay, since later
          // entering columns have only near-zero entries there.
          pivot(r, j);
          break;
        }
    }
    std::vector<double> phase2(cols_, 0.0);
    std::copy(c.begin(), c.end(), phase2.begin());
    // The limit keeps artificials from entering again; slacks cost nothing.
    if (!run(phase2, n_ + m_)) return std::nullopt;
    // Variables outside the basis are zero; those in it equal their row's right-hand side.
    std::vector<double> x(n_, 0.0);
    for (std::size_t r = 0; r < m_; ++r)
      if (basis_[r] < n_) x[basis_[r]] = t_[r][cols_];
    return x;
  }

  // Meaningful only after minimize() has returned an x.
  double value() const { return value_; }

 private:
  // Minimizes cost over the columns below `allowed`; false when unbounded or out of steps.
  bool run(const std::vector<double>& cost, std::size_t allowed) {
    // Rebuilt from the current basis on each run, so the pivots made between the phases need no
    // bookkeeping here.
    obj_.assign(cols_, 0.0);
    value_ = 0;
    for (std::size_t j = 0; j < cols_; ++j) obj_[j] = cost[j];
    for (std::size_t r = 0; r < m_; ++r) {
      double cb = cost[basis_[r]];
      if (cb == 0) continue;
      // Takes out the cost of the basic variables, which leaves their own reduced costs at zero.
      for (std::size_t j = 0; j < cols_; ++j) obj_[j] -= cb * t_[r][j];
      value_ += cb * t_[r][cols_];
    }
    // With 10 rows and 30 columns the smallest-index rule starts at step 420 and the run gives up
    // at 2100.
    std::size_t limit = 50 * (m_ + cols_) + 100, blandAfter = 10 * (m_ + cols_) + 20;
    for (std::size_t step = 0; step < limit; ++step) {
      std::size_t enter = cols_;
      for (std::size_t j = 0; j < allowed; ++j) {
        if (obj_[j] >= -kEps) continue;
        if (enter == cols_ || (step < blandAfter && obj_[j] < obj_[enter])) enter = j;
        if (step >= blandAfter) break;
      }
      // No column can lower the cost any more, so this is the optimum.
      if (enter == cols_) return true;
      std::size_t leave = m_;
      double best = 0;
      for (std::size_t r = 0; r < m_; ++r) {
        double a = t_[r][enter];
        // Only rows with a positive entry limit how far the entering variable can grow.
        if (a <= kEps) continue;
        double ratio = t_[r][cols_] / a;
        // The smallest ratio leaves, which keeps every right-hand side non-negative: 6/2 beats
        // 4/1. Ties go to the smallest basis index, the other half of the rule against cycling.
        if (leave == m_ || ratio < best - kEps || (ratio <= best + kEps && basis_[r] < basis_[leave])) {
          leave = r;
          best = ratio;
        }
      }
      if (leave == m_) return false;
      pivot(leave, enter);
    }
    return false;
  }

  // Scales row r until its entry in column j is 1, then clears that column from the other rows and
  // the objective. The entry must not be zero.
  void pivot(std::size_t r, std::size_t j) {
    auto& pr = t_[r];
    double p = pr[j];
    for (auto& v : pr) v /= p;
    for (std::size_t i = 0; i < m_; ++i) {
      if (i == r) continue;
      double f = t_[i][j];
      if (f == 0) continue;
      for (std::size_t k = 0; k <= cols_; ++k) t_[i][k] -= f * pr[k];
    }
    if (!obj_.empty()) {
      double f = obj_[j];
      if (f != 0) {
        for (std::size_t k = 0; k < cols_; ++k) obj_[k] -= f * pr[k];
        // The entering variable rises to the row's new right-hand side at f per unit: f = -2 and a
        // side of 3 lower the cost by 6.
        value_ += f * pr[cols_];
      }
    }
    basis_[r] = j;
  }

  std::size_t n_, m_, cols_;
  std::vector<std::vector<double>> t_;
  // For each row, the column of the variable whose value that row holds.
  std::vector<std::size_t> basis_;
  std::vector<double> obj_;
  double value_ = 0;
};

// Checks in whole numbers, so rounding in the linear program cannot pass a choice that falls
// short. The 128-bit sum keeps large products from overflowing.
bool covers(const coverProblem& p, const std::vector<std::int64_t>& x) {
  for (std::size_t c = 0; c < p.need.size(); ++c) {
    __int128 made = 0;
    for (std::size_t i = 0; i < x.size(); ++i) made += static_cast<__int128>(p.yield[c][i]) * x[i];
    if (made < p.need[c]) return false;
  }
  return true;
}

// The search over bounds lo ≤ x ≤ hi, depth first, keeping the best whole choice found.
class search {
 public:
  // The start becomes the best choice without a check, so the caller must make sure it covers the
  // needs.
  search(const coverProblem& p, std::vector<std::int64_t> start, std::chrono::steady_clock::time_point deadline)
      : p_(p), deadline_(deadline), best_(std::move(start)) {
    bestPlates_ = plateCount(best_);
    bestSeconds_ = secondsOf(p_, best_);
    std::int64_t slowest = 1;
    for (auto s : p_.seconds) slowest = std::max(slowest, s);
    // The time of any choice with no more plates than the start stays below half a plate's weight, so the
    // weighted cost orders choices by plates first and seconds second.
    scale_ = 2.0 * static_cast<double>(bestPlates_ + 1) * static_cast<double>(slowest);
    // With a start of 4 plates and a slowest time of 3600, the scale is 36000: an 1800-second
    // plate costs 1.05 and a 3600-second one 1.1.
    for (auto s : p_.seconds) cost_.push_back(1.0 + static_cast<double>(s) / scale_);
  }

  coverAnswer run() {
    std::size_t n = p_.seconds.size();
    std::vector<std::int64_t> lo(n, 0), hi(n, 0);
    // The upper bound is what a plate would need to meet its most demanding component alone: a
    // need of 7 at 3 per plate gives 3 copies. More could never help.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < p_.need.size(); ++c)
        if (auto q = p_.yield[c][i]; q > 0) hi[i] = std::max(hi[i], p_.need[c] / q + (p_.need[c] % q != 0));
    std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> stack{{lo, hi}};
    bool complete = true;
    while (!stack.empty()) {
      // Checked between nodes, so one that has begun is finished even past the deadline.
      if (std::chrono::steady_clock::now() >= deadline_) {
        complete = false;
        break;
      }
      auto [l, h] = std::move(stack.back());
      stack.pop_back();
      explore(l, h, stack);
    }
    return {best_, complete};
  }

 private:
  // Must weigh plates and seconds exactly as cost_ does, since explore() compares the two.
  double bestCost() const { return static_cast<double>(bestPlates_) + static_cast<double>(bestSeconds_) / scale_; }

  void offer(const std::vector<std::int64_t>& x) {
    if (!covers(p_, x)) return;
    auto plates = plateCount(x), seconds = secondsOf(p_, x);
    // Only a strict improvement replaces the best, so on a tie the earlier choice stays, the start
    // included.
    if (plates < bestPlates_ || (plates == bestPlates_ && seconds < bestSeconds_)) {
      best_ = x;
      bestPlates_ = plates;
      bestSeconds_ = seconds;
    }
  }

  // Rounds the relaxed answer up (always enough), then takes copies away, slowest plates first, while it
  // still covers the need.
  void roundAndTrim(const std::vector<double>& x, const std::vector<std::int64_t>& lo,
                    const std::vector<std::int64_t>& hi) {
    std::size_t n = x.size();
    std::vector<std::int64_t> y(n);
    // The small offset absorbs solver noise: 2.3 becomes 3, but 3.0000001 stays 3.
    for (std::size_t i = 0; i < n; ++i)
      y[i] = std::clamp(static_cast<std::int64_t>(std::ceil(x[i] - 1e-6)), lo[i], hi[i]);
    if (!covers(p_, y)) return;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return p_.seconds[a] > p_.seconds[b]; });
    for (auto i : order)
      while (y[i] > lo[i]) {
        --y[i];
        if (!covers(p_, y)) {
          ++y[i];
          break;
        }
      }
    offer(y);
  }

  // Handles one node: solves the relaxation within the bounds, drops the node if it cannot improve
  // on the best, offers a rounded choice and pushes up to two narrower nodes.
  void explore(const std::vector<std::int64_t>& lo, const std::vector<std::int64_t>& hi,
               std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>>& stack) {
    std::size_t n = lo.size();
    std::vector<lpRow> rows;
    for (std::size_t c = 0; c < p_.need.size(); ++c) {
      lpRow r{std::vector<double>(n), static_cast<double>(p_.need[c])};
      for (std::size_t i = 0; i < n; ++i) r.a[i] = static_cast<double>(p_.yield[c][i]);
      rows.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < n; ++i) {
      // A lower bound of zero needs no row, as the tableau already assumes x ≥ 0.
      if (lo[i] > 0) {
        lpRow r{std::vector<double>(n, 0.0), static_cast<double>(lo[i])};
        r.a[i] = 1;
        rows.push_back(std::move(r));
      }
      lpRow r{std::vector<double>(n, 0.0), -static_cast<double>(hi[i])};
      r.a[i] = -1;
      rows.push_back(std::move(r));
    }
    tableau t(n, rows);
    auto x = t.minimize(cost_);
    if (!x) return;
    // The relaxed optimum is a lower bound for every whole choice in this node.
    if (t.value() >= bestCost() - 1e-9) return;
    double relaxedPlates = 0;
    for (double v : *x) relaxedPlates += v;
    // Plates come whole: with a best of 4, a relaxed total of 4.2 counts as 5 and drops the node,
    // while 4.0000001 still counts as 4.
    if (std::ceil(relaxedPlates - 1e-6) > static_cast<double>(bestPlates_)) return;

    roundAndTrim(*x, lo, hi);
    // Branch on the most fractional copy count; a whole answer is final for this node.
    std::size_t split = n;
    double worst = 1e-6;
    for (std::size_t i = 0; i < n; ++i) {
      double f = (*x)[i] - std::floor((*x)[i]);
      // Distance to the nearest whole number: 2.5 scores 0.5 and is preferred to 3.9, which scores
      // 0.1.
      double dist = std::min(f, 1 - f);
      if (dist > worst) {
        worst = dist;
        split = i;
      }
    }
    if (split == n) {
      std::vector<std::int64_t> y(n);
      // The values are whole up to noise, so they are rounded to the nearest; offer() checks the
      // cover again.
      for (std::size_t i = 0; i < n; ++i) y[i] = std::llround((*x)[i]);
      offer(y);
      return;
    }
    // A value of 2.4 splits into "at most 2" and "at least 3", which loses no whole choice.
    auto down = static_cast<std::int64_t>(std::floor((*x)[split]));
    auto upLo = lo, downHi = hi;
    upLo[split] = down + 1;
    downHi[split] = down;
    // The branch nearer the relaxed value is searched first.
    bool upFirst = (*x)[split] - static_cast<double>(down) >= 0.5;
    // The stack gives back the last entry first, so the preferred branch is pushed second. The
    // bound checks leave out empty ranges.
    if (upFirst) {
      if (down >= lo[split]) stack.emplace_back(lo, downHi);
      if (down + 1 <= hi[split]) stack.emplace_back(upLo, hi);
    } else {
      if (down + 1 <= hi[split]) stack.emplace_back(upLo, hi);
      if (down >= lo[split]) stack.emplace_back(lo, downHi);
    }
  }

  // Held by reference, so the problem must outlive the search.
  const coverProblem& p_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<std::int64_t> best_;
  std::int64_t bestPlates_ = 0, bestSeconds_ = 0;
  double scale_ = 1;
  std::vector<double> cost_;
};

// Stored amounts are clamped so the needs stay exact in the solver's arithmetic.
constexpr std::int64_t kAmountLimit = std::int64_t{1} << 40;

std::int64_t clamped(std::int64_t v) {
  return std::clamp(v, -kAmountLimit, kAmountLimit);
}

}  // namespace

std::int64_t plateCount(const std::vector<std::int64_t>& copies) {
  std::int64_t n = 0;
  for (auto c : copies) n += c;
  return n;
}

std::int64_t secondsOf(const coverProblem& p, const std::vector<std::int64_t>& copies) {
  std::int64_t s = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) s += p.seconds[i] * copies[i];
  return s;
}

coverAnswer solveCover(const coverProblem& p, std::vector<std::int64_t> start,
                       std::chrono::steady_clock::time_point deadline) {
  // With nothing to make, zero copies of each plate is already the optimum.
  if (p.need.empty()) return {std::vector<std::int64_t>(p.seconds.size(), 0), true};
  return search(p, std::move(start), deadline).run();
}

Result<fewestRuns> fewestPlates(const store::state& s, const json& product, std::int64_t target, const json& covered,
                                std::chrono::steady_clock::duration budget) {
  // Taken before the recommendation runs, so its time counts against the budget too.
  auto deadline = std::chrono::steady_clock::now() + budget;
  fewestRuns out;
  auto greedy = TRY(recommend(s, product, target, covered, false));
  // Keyed like candidate::key(), so that the copies can be matched to the plates below.
  std::map<std::string, std::int64_t> greedyCopies;
  for (const auto* run : doc::rows(greedy)) {
    greedyCopies[runKey(*run)] = doc::num(doc::at(*run, "copies"));
    out.greedyPlates += doc::num(doc::at(*run, "copies"));
  }

  // What is still to make, by component code, as the recommendation counts it.
  std::map<std::string, std::int64_t> need;
  for (const auto& [code, v] : neededUnits(product, target, covered))
    if (v > 0) need[code] = clamped(v);
  std::vector<candidate> usable;
  for (auto& c : candidates(s, product))
    if (compatible(c, product)) usable.push_back(std::move(c));
  // Adds up repeated entries for the same code and counts negative quantities as zero.
  auto yieldOf = [](const candidate& c, const std::string& code) {
    std::int64_t q = 0;
    for (const auto* o : doc::rows(doc::at(c.P, "output")))
      if (doc::str(doc::at(*o, "code")) == code)
        q += std::max<std::int64_t>(clamped(doc::num(doc::at(*o, "quantity"))), 0);
    return q;
  };

  // Rows: the needs some plate can make (the rest stays uncovered, as with the recommendation); columns:
  // the plates that make any of them.
  std::vector<std::string> codes;
  for (const auto& [code, v] : need)
    for (const auto& c : usable)
      if (yieldOf(c, code) > 0) {
        codes.push_back(code);
        break;
      }
  std::vector<std::size_t> plates;
  for (std::size_t i = 0; i < usable.size(); ++i)
    for (const auto& code : codes)
      if (yieldOf(usable[i], code) > 0) {
        plates.push_back(i);
        break;
      }

  coverProblem p;
  std::int64_t slowest = 0;
  for (auto i : plates) slowest = std::max(slowest, doc::num(doc::at(usable[i].P, "seconds")));
  for (auto i : plates) {
    auto sec = doc::num(doc::at(usable[i].P, "seconds"));
    // With a slowest known time of 3600 an unknown one becomes 3601; when none is known, each
    // plate gets 1.
    p.seconds.push_back(sec > 0 ? sec : slowest + 1);  // unknown times rank after every known one
  }
  // Rows follow `codes` and columns follow `plates`; the seconds, the start and the answer share
  // that column order.
  for (const auto& code : codes) {
    p.need.push_back(need[code]);
    std::vector<std::int64_t> row;
    for (auto i : plates) row.push_back(yieldOf(usable[i], code));
    p.yield.push_back(std::move(row));
  }
  std::vector<std::int64_t> start;
  for (auto i : plates) {
    auto it = greedyCopies.find(usable[i].key());
    start.push_back(it == greedyCopies.end() ? 0 : it->second);
  }
  // The search would take such a start for a valid best, so it must not get that far.
  if (!covers(p, start)) {  // the recommendation always covers what can be made; keep it if not
    out.runs = std::move(greedy);
    out.plates = out.greedyPlates;
    return out;
  }

  auto answer = solveCover(p, std::move(start), deadline);
  out.proven = answer.proven;
  out.runs = json::array();  // in candidate order, as the recommendation lists them
  for (std::size_t k = 0; k < plates.size(); ++k) {
    if (answer.copies[k] <= 0) continue;
    // Column k leads back to its candidate through `plates`, which skipped those that make nothing
    // needed.
    const auto& c = usable[plates[k]];
    out.runs.push_back({{"id", {{"slice", c.ID}, {"plate", c.N}}}, {"copies", answer.copies[k]}});
    out.plates += answer.copies[k];
  }
  return out;
}

std::string exactNote(const json& plan) {
  const auto& e = doc::at(plan, "exact");
  // A plan without an "exact" object gets no note.
  if (!e.is_object()) return "";
  auto plates = doc::num(doc::at(e, "plates")), greedy = doc::num(doc::at(e, "greedyPlates"));
  std::string text = "精确最少盘数：" + std::to_string(plates) + " 盘";
  // 7 plates against a recommended 9 reports 2 fewer; otherwise the note says the two are equal.
  text += greedy > plates ? "，比逐次推荐少 " + std::to_string(greedy - plates) + " 盘" : "，与逐次推荐相同";
  if (doc::at(e, "proven") != true) text += "（求解已到 200 毫秒时限，取已找到的最好结果）";
  return text;
}

}  // namespace sf::production
