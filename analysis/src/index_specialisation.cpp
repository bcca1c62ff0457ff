// Specialisation of count webs: H2' of the whole web and d' of each
// species, Bluethgen, Menzel & Bluethgen (2006), "Measuring specialization
// in species interaction networks", BMC Ecology 6:9.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>

#include "vandrel/analysis/indices.hpp"
#include "vandrel/random/exact_math.hpp"

namespace vandrel::analysis {

namespace {

// a ln a, 0 for a = 0.
double a_log_a(double a) { return a > 1.0 ? a * exact::log(a) : 0.0; }

// Cost of the (a+1)-th interaction in one cell: (a+1) ln(a+1) - a ln a.
double next_unit(double a) { return a_log_a(a + 1.0) - a_log_a(a); }

// H2 = -sum (a/m) ln(a/m) = ln m - (sum a ln a) / m over the non-zero
// counts, added in increasing order so that two matrices with the same
// counts give the same double.
double h2_of(std::vector<double> counts, double m) {
  std::sort(counts.begin(), counts.end());
  double s = 0.0;
  for (const double a : counts) s += a_log_a(a);
  return exact::log(m) - s / m;
}

void require_counts(const CountWeb& web, const char* what) {
  check_count_web(web);
  if (!has_integer_weights(web))
    throw std::invalid_argument(std::string(what) + " needs counts: every weight a whole number");
}

std::vector<double> row_totals(const CountWeb& web) {
  std::vector<double> t(static_cast<std::size_t>(web.rows), 0.0);
  for (std::size_t i = 0; i < t.size(); ++i)
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) t[i] += web.weights[static_cast<std::size_t>(k)];
  return t;
}

std::vector<double> column_totals(const CountWeb& web) {
  std::vector<double> t(static_cast<std::size_t>(web.columns), 0.0);
  for (std::size_t k = 0; k < web.weights.size(); ++k) t[static_cast<std::size_t>(web.columns_of[k])] += web.weights[k];
  return t;
}

// The counts with the given totals whose sum of a ln a is least (H2
// greatest): a transportation problem with convex costs, solved exactly by
// successive shortest paths, one interaction at a time, on the dense
// residual graph with reduced costs (Ahuja, Magnanti & Orlin 1993,
// "Network flows", sec. 9.7 and 14.3; convex costs as chains of unit arcs
// of increasing cost). O(m (P + A)^2 + m P A).
std::vector<double> closest_to_expected(const std::vector<double>& r, const std::vector<double>& c) {
  const std::size_t P = r.size(), A = c.size();
  std::vector<double> a(P * A, 0.0);
  std::vector<double> supply = r, demand = c;
  // Nodes: rows 0..P-1, columns P..P+A-1, the sink T = P+A; the source S
  // (potential 0) reaches the rows with supply left at cost 0, the columns
  // with demand left reach T at cost 0. Potentials are distances from S,
  // reduced costs c(u, v) + pi(u) - pi(v) >= 0.
  const std::size_t T = P + A, V = P + A + 1;
  std::vector<double> pi(V, 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(V);
  std::vector<std::int64_t> from(V);  // predecessor; -1: the source
  std::vector<char> done(V);
  double left = std::accumulate(supply.begin(), supply.end(), 0.0);
  const auto relax = [&](std::size_t u, std::size_t v, double reduced) {
    // Rounding can leave a reduced cost a hair below 0.
    const double d = dist[u] + std::max(0.0, reduced);
    if (d < dist[v]) {
      dist[v] = d;
      from[v] = static_cast<std::int64_t>(u);
    }
  };
  while (left > 0.0) {
    std::fill(dist.begin(), dist.end(), inf);
    std::fill(done.begin(), done.end(), 0);
    for (std::size_t i = 0; i < P; ++i)
      if (supply[i] > 0.0) {
        dist[i] = std::max(0.0, -pi[i]);
        from[i] = -1;
      }
    for (;;) {
      std::size_t u = V;
      double best = inf;
      for (std::size_t v = 0; v < V; ++v)
        if (!done[v] && dist[v] < best) {
          best = dist[v];
          u = v;
        }
      if (u == V) throw std::logic_error("H2max: totals of rows and columns differ");
      done[u] = 1;
      if (u == T) break;
      if (u < P) {
        for (std::size_t j = 0; j < A; ++j) relax(u, P + j, next_unit(a[u * A + j]) + pi[u] - pi[P + j]);
      } else {
        const std::size_t j = u - P;
        for (std::size_t i = 0; i < P; ++i) {
          const double cell = a[i * A + j];
          if (cell > 0.0) relax(u, i, -next_unit(cell - 1.0) + pi[u] - pi[i]);
        }
        if (demand[j] > 0.0) relax(u, T, pi[u] - pi[T]);
      }
    }
    // Nodes not finished take the sink's distance as their bound, which
    // keeps every reduced cost >= 0.
    for (std::size_t v = 0; v < V; ++v) pi[v] += done[v] ? dist[v] : dist[T];
    std::size_t v = static_cast<std::size_t>(from[T]);
    demand[v - P] -= 1.0;
    for (;;) {
      const std::int64_t p = from[v];
      if (v >= P) {
        const auto i = static_cast<std::size_t>(p);
        a[i * A + (v - P)] += 1.0;
        v = i;
      } else {
        if (p < 0) break;
        const std::size_t j = static_cast<std::size_t>(p) - P;
        a[v * A + j] -= 1.0;
        v = P + j;
      }
    }
    supply[v] -= 1.0;
    left -= 1.0;
  }
  std::vector<double> counts;
  for (const double x : a)
    if (x > 0.0) counts.push_back(x);
  return counts;
}

// The heuristic minimum: the cell of the largest remaining row and column
// totals (first ones on ties) takes all that both have left, again and
// again.
std::vector<double> most_uneven(const std::vector<double>& r, const std::vector<double>& c) {
  std::vector<double> row = r, col = c;
  std::vector<double> counts;
  for (;;) {
    const auto i = std::max_element(row.begin(), row.end());
    const auto j = std::max_element(col.begin(), col.end());
    if (i == row.end() || j == col.end() || *i <= 0.0 || *j <= 0.0) break;
    const double x = std::min(*i, *j);
    counts.push_back(x);
    *i -= x;
    *j -= x;
  }
  return counts;
}

// d of one species from its counts a_j with partners of totals c_j (pairs
// (a, c), a > 0): sum (a/A) ln((a/A) / (c/m)), added in increasing order of
// the pairs.
double d_of(std::vector<std::pair<double, double>> cells, double A, double m) {
  std::sort(cells.begin(), cells.end());
  double s = 0.0;
  const double log_m_over_A = exact::log(m) - exact::log(A);
  for (const auto& [a, c] : cells) s += (a / A) * (exact::log(a) - exact::log(c) + log_m_over_A);
  return s;
}

SpeciesSpecialisation side_specialisation(const CountWeb& web) {
  const std::vector<double> totals = row_totals(web);
  const std::vector<double> partner = column_totals(web);
  const double m = std::accumulate(totals.begin(), totals.end(), 0.0);
  const std::size_t n = totals.size();
  SpeciesSpecialisation out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.d.assign(n, nan);
  out.d_min.assign(n, nan);
  out.d_max.assign(n, nan);
  out.d_prime.assign(n, nan);
  // Partners from the smallest total up, for d_max.
  std::vector<std::size_t> rarest(partner.size());
  std::iota(rarest.begin(), rarest.end(), std::size_t{0});
  std::stable_sort(rarest.begin(), rarest.end(), [&](std::size_t x, std::size_t y) { return partner[x] < partner[y]; });
  double sum = 0.0, weighted = 0.0, weights = 0.0;
  std::size_t defined = 0;
  std::vector<std::pair<double, double>> cells;
  std::vector<double> alloc(partner.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double A = totals[i];
    if (A <= 0.0) continue;
    cells.clear();
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k)
      cells.emplace_back(web.weights[static_cast<std::size_t>(k)],
                         partner[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])]);
    const double d = d_of(cells, A, m);

    // d_min: d is separable and convex in the counts, so adding the
    // interactions one at a time where they raise d least is exact; the
    // optimum lies at or above the floors of A c_j / m (the proximity of
    // integer and continuous resource allocation, Hochbaum 1994), so the
    // greedy starts there.
    double placed = 0.0;
    using Step = std::pair<double, std::size_t>;  // (increase, partner)
    std::priority_queue<Step, std::vector<Step>, std::greater<>> steps;
    for (std::size_t j = 0; j < partner.size(); ++j) {
      alloc[j] = 0.0;
      if (partner[j] <= 0.0) continue;
      alloc[j] = std::floor(A * partner[j] / m);
      placed += alloc[j];
      if (alloc[j] < partner[j]) steps.emplace(next_unit(alloc[j]) - exact::log(partner[j]), j);
    }
    for (; placed < A && !steps.empty(); placed += 1.0) {
      const std::size_t j = steps.top().second;
      steps.pop();
      alloc[j] += 1.0;
      if (alloc[j] < partner[j]) steps.emplace(next_unit(alloc[j]) - exact::log(partner[j]), j);
    }
    cells.clear();
    for (std::size_t j = 0; j < partner.size(); ++j)
      if (alloc[j] > 0.0) cells.emplace_back(alloc[j], partner[j]);
    const double d_min = std::min(d, d_of(cells, A, m));

    // d_max: the rarest partners first, each up to its total.
    cells.clear();
    double rest = A;
    for (const std::size_t j : rarest) {
      if (rest <= 0.0) break;
      if (partner[j] <= 0.0) continue;
      const double take = std::min(rest, partner[j]);
      cells.emplace_back(take, partner[j]);
      rest -= take;
    }
    const double d_max = std::max(d, d_of(cells, A, m));

    out.d[i] = d;
    out.d_min[i] = d_min;
    out.d_max[i] = d_max;
    if (d_max > d_min) {
      const double dp = (d - d_min) / (d_max - d_min);
      out.d_prime[i] = dp;
      sum += dp;
      weighted += A * dp;
      weights += A;
      ++defined;
    }
  }
  if (defined > 0) {
    out.mean_d_prime = sum / static_cast<double>(defined);
    out.weighted_mean_d_prime = weighted / weights;
  }
  return out;
}

}  // namespace

std::optional<H2Specialisation> h2_specialisation(const CountWeb& web) {
  require_counts(web, "H2'");
  const std::vector<double> r = row_totals(web);
  const std::vector<double> c = column_totals(web);
  const double m = std::accumulate(r.begin(), r.end(), 0.0);
  if (m <= 0.0) return std::nullopt;
  H2Specialisation out;
  out.h2 = h2_of(web.weights, m);
  out.h2_max = std::max(out.h2, h2_of(closest_to_expected(r, c), m));
  out.h2_min = std::min(out.h2, h2_of(most_uneven(r, c), m));
  if (out.h2_max > out.h2_min) out.h2_prime = (out.h2_max - out.h2) / (out.h2_max - out.h2_min);
  return out;
}

DPrime d_prime(const CountWeb& web) {
  require_counts(web, "d'");
  DPrime out;
  out.rows = side_specialisation(web);
  out.columns = side_specialisation(transposed(web));
  return out;
}

}  // namespace vandrel::analysis
