// Specialisation of count webs: H2' of the whole web and d' of each
// species, Bluethgen, Menzel & Bluethgen (2006), "Measuring specialization
// in species interaction networks", BMC Ecology 6:9.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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
// greatest): a transportation problem with convex costs (convex costs as
// chains of unit arcs of increasing cost), solved exactly by successive
// shortest paths from a pseudoflow (Ahuja, Magnanti & Orlin 1993, "Network
// flows", sec. 9.7 and 14.3). The start is the continuous optimum
// e_ij = r_i c_j / m rounded to the count b whose marginal costs bracket
// its slope, g(b) - g(b - 1) <= 1 + ln e_ij <= g(b + 1) - g(b) with
// g(a) = a ln a: with potentials -ln r_i on the rows and 1 + ln(c_j / m)
// on the columns every reduced cost is then >= 0, and only the few units
// by which b misses the totals are routed, one at a time along shortest
// paths of the dense residual graph.
std::vector<double> closest_to_expected(const std::vector<double>& r_all, const std::vector<double>& c_all) {
  std::vector<double> r, c;
  for (const double x : r_all)
    if (x > 0.0) r.push_back(x);
  for (const double x : c_all)
    if (x > 0.0) c.push_back(x);
  const std::size_t P = r.size(), A = c.size();
  const double m = std::accumulate(r.begin(), r.end(), 0.0);
  // Nodes: rows 0..P-1, columns P..P+A-1. Excess: what a node still has to
  // send (> 0) or to take (< 0).
  const std::size_t V = P + A;
  std::vector<double> a(P * A), excess(V, 0.0), pi(V);
  for (std::size_t i = 0; i < P; ++i) {
    pi[i] = -exact::log(r[i]);
    excess[i] = r[i];
  }
  for (std::size_t j = 0; j < A; ++j) {
    pi[P + j] = 1.0 + exact::log(c[j]) - exact::log(m);
    excess[P + j] = -c[j];
  }
  double left = 0.0;
  for (std::size_t i = 0; i < P; ++i)
    for (std::size_t j = 0; j < A; ++j) {
      const double e = r[i] * c[j] / m;
      double b = std::floor(e);
      // Up to the count whose next unit costs more than e's slope: the
      // slope crosses g(b + 1) - g(b) at exp(g(b + 1) - g(b) - 1).
      while (e > exact::exp(next_unit(b) - 1.0)) b += 1.0;
      a[i * A + j] = b;
      excess[i] -= b;
      excess[P + j] += b;
    }
  for (std::size_t v = 0; v < V; ++v)
    if (excess[v] > 0.0) left += excess[v];

  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(V);
  std::vector<char> done(V);
  // The cost of each next unit, for every count a cell can reach (at most
  // the smaller of its totals, and one more while it is being passed).
  const double top = std::min(*std::max_element(r.begin(), r.end()), *std::max_element(c.begin(), c.end()));
  std::vector<double> unit(static_cast<std::size_t>(top) + 2);
  for (std::size_t k = 0; k < unit.size(); ++k) unit[k] = next_unit(static_cast<double>(k));
  const auto cost = [&](double count) {
    const auto k = static_cast<std::size_t>(count);
    return k < unit.size() ? unit[k] : next_unit(count);
  };
  // Reduced costs of the residual arcs: one more unit from row i to column
  // j, and (when a_ij > 0) one unit less, column j back to row i.
  const auto forward = [&](std::size_t i, std::size_t j) { return cost(a[i * A + j]) + pi[i] - pi[P + j]; };
  const auto backward = [&](std::size_t i, std::size_t j) { return -cost(a[i * A + j] - 1.0) + pi[P + j] - pi[i]; };
  // Arcs of reduced cost 0 (to rounding) are those of shortest paths.
  constexpr double kAdmissible = 1e-9;
  std::vector<std::int32_t> level(V);
  std::vector<std::size_t> next_arc(V);
  std::vector<std::size_t> queue, path;
  while (left > 0.0) {
    // Shortest paths from every node with excess left to the first node
    // that still has to take, on reduced costs (Dijkstra, dense).
    std::fill(dist.begin(), dist.end(), inf);
    std::fill(done.begin(), done.end(), 0);
    for (std::size_t v = 0; v < V; ++v)
      if (excess[v] > 0.0) dist[v] = 0.0;
    std::size_t sink = V;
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
      if (excess[u] < 0.0) {
        sink = u;
        break;
      }
      // Rounding can leave a reduced cost a hair below 0.
      if (u < P) {
        for (std::size_t j = 0; j < A; ++j) dist[P + j] = std::min(dist[P + j], dist[u] + std::max(0.0, forward(u, j)));
      } else {
        for (std::size_t i = 0; i < P; ++i)
          if (a[i * A + (u - P)] > 0.0) dist[i] = std::min(dist[i], dist[u] + std::max(0.0, backward(i, u - P)));
      }
    }
    // Nodes not finished take the sink's distance as their bound, which
    // keeps every reduced cost >= 0 and makes the arcs of the shortest
    // paths found cost 0.
    for (std::size_t v = 0; v < V; ++v) pi[v] += done[v] ? dist[v] : dist[sink];

    // Then as many units as the arcs of cost 0 carry, by blocking flows
    // (Dinic 1970): every arc carries one unit at its cost, the next unit
    // costing more, and a unit moved makes its way back an arc of cost 0.
    for (;;) {
      std::fill(level.begin(), level.end(), -1);
      queue.clear();
      for (std::size_t v = 0; v < V; ++v)
        if (excess[v] > 0.0) {
          level[v] = 0;
          queue.push_back(v);
        }
      std::int32_t sink_level = -1;
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const std::size_t u = queue[q];
        if (sink_level >= 0 && level[u] >= sink_level) break;
        if (excess[u] < 0.0) {
          sink_level = level[u];
          continue;
        }
        const auto reach = [&](std::size_t v) {
          if (level[v] < 0) {
            level[v] = level[u] + 1;
            queue.push_back(v);
          }
        };
        if (u < P) {
          for (std::size_t j = 0; j < A; ++j)
            if (forward(u, j) <= kAdmissible) reach(P + j);
        } else {
          for (std::size_t i = 0; i < P; ++i)
            if (a[i * A + (u - P)] > 0.0 && backward(i, u - P) <= kAdmissible) reach(i);
        }
      }
      if (sink_level < 0) break;
      std::fill(next_arc.begin(), next_arc.end(), 0);
      bool moved = false;
      for (std::size_t s = 0; s < V && left > 0.0; ++s) {
        while (excess[s] > 0.0 && level[s] == 0) {
          // Depth-first along increasing levels with current-arc pointers.
          path.assign(1, s);
          bool found = false;
          while (!path.empty()) {
            const std::size_t u = path.back();
            if (excess[u] < 0.0 && level[u] == sink_level) {
              found = true;
              break;
            }
            const std::size_t span = u < P ? A : P;
            bool advanced = false;
            while (next_arc[u] < span) {
              const std::size_t k = next_arc[u];
              const std::size_t v = u < P ? P + k : k;
              const bool arc = u < P ? forward(u, k) <= kAdmissible
                                     : a[k * A + (u - P)] > 0.0 && backward(k, u - P) <= kAdmissible;
              if (arc && level[v] == level[u] + 1) {
                path.push_back(v);
                advanced = true;
                break;
              }
              ++next_arc[u];
            }
            if (!advanced) {
              level[u] = -1;  // dead end for this phase
              path.pop_back();
              if (!path.empty()) ++next_arc[path.back()];
            }
          }
          if (!found) break;
          for (std::size_t k = 0; k + 1 < path.size(); ++k) {
            const std::size_t u = path[k], v = path[k + 1];
            if (u < P)
              a[u * A + (v - P)] += 1.0;  // row to column: one more
            else
              a[v * A + (u - P)] -= 1.0;  // column back to row: one less
          }
          excess[s] -= 1.0;
          excess[path.back()] += 1.0;
          left -= 1.0;
          moved = true;
        }
      }
      if (!moved) break;
    }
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

// Which sums 0..A the partners' totals reach, each partner taken whole or
// not at all: a bitset, bounded knapsack by binary splitting of the
// multiplicities. `totals` holds (total, how many partners have it).
std::vector<std::uint64_t> reachable_sums(const std::vector<std::pair<double, std::int64_t>>& totals, double A) {
  const auto top = static_cast<std::size_t>(A);
  std::vector<std::uint64_t> bits(top / 64 + 1, 0);
  bits[0] = 1;
  const auto shift_or = [&](std::size_t by) {
    const std::size_t words = by / 64, rest = by % 64;
    for (std::size_t w = bits.size(); w-- > words;) {
      std::uint64_t v = bits[w - words] << rest;
      if (rest != 0 && w > words) v |= bits[w - words - 1] >> (64 - rest);
      bits[w] |= v;
    }
    if (const std::size_t extra = (top + 1) % 64; extra != 0) bits.back() &= (std::uint64_t{1} << extra) - 1;
  };
  for (const auto& [value, count] : totals) {
    std::int64_t left = count;
    for (std::int64_t piece = 1; left > 0; piece *= 2) {
      const std::int64_t take = std::min(piece, left);
      left -= take;
      const double by = value * static_cast<double>(take);
      if (by <= A) shift_or(static_cast<std::size_t>(by));
    }
  }
  return bits;
}

bool has_sum(const std::vector<std::uint64_t>& bits, std::size_t s) { return (bits[s / 64] >> (s % 64)) & 1u; }

// d_max for a species of A interactions among partners of the given
// totals: d is convex in the counts, so its maximum over
// {sum a_j = A, 0 <= a_j <= c_j} lies at a vertex, where every partner is
// left out or filled to its total except at most one, which takes the
// remainder r < c_k. Such a vertex has
//   d = ln(m / A) - (r / A) ln(c_k / r),
// the bound ln(m / A) reached when whole partners add up to A. The least
// loss is found over every total c_k of the partial partner, with the sums
// the other partners reach (a partner whose total exceeds A can only be the
// partial one, and then the one of least total is best).
double exact_d_max(const std::vector<double>& partner, double A, double m) {
  std::map<double, std::int64_t> small;  // totals <= A and how many partners have them
  double least_large = std::numeric_limits<double>::infinity();
  for (const double c : partner) {
    if (c <= 0.0) continue;
    if (c <= A)
      ++small[c];
    else
      least_large = std::min(least_large, c);
  }
  const auto top = static_cast<std::size_t>(A);
  const std::vector<std::pair<double, std::int64_t>> all(small.begin(), small.end());
  const std::vector<std::uint64_t> whole = reachable_sums(all, A);
  const double bound = exact::log(m) - exact::log(A);
  if (has_sum(whole, top)) return bound;
  double least = std::numeric_limits<double>::infinity();
  const auto consider = [&](const std::vector<std::uint64_t>& bits, double c) {
    // Remainders r = A - s in [1, c): sums s above A - c.
    const double lowest = std::max(0.0, A - c + 1.0);
    for (auto s = static_cast<std::size_t>(lowest); s < top; ++s)
      if (has_sum(bits, s)) {
        const double r = A - static_cast<double>(s);
        least = std::min(least, (r / A) * (exact::log(c) - exact::log(r)));
      }
  };
  if (least_large < std::numeric_limits<double>::infinity()) consider(whole, least_large);
  for (const auto& [c, count] : small) {
    std::vector<std::pair<double, std::int64_t>> others = all;
    for (auto& [value, n] : others)
      if (value == c) --n;
    consider(reachable_sums(others, A), c);
  }
  return bound - least;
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

    const double d_max = std::max(d, exact_d_max(partner, A, m));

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
  // Counts of 1 alone already give the least sum of a ln a, 0.
  const bool binary = std::all_of(web.weights.begin(), web.weights.end(), [](double w) { return w == 1.0; });
  out.h2_max = binary ? out.h2 : std::max(out.h2, h2_of(closest_to_expected(r, c), m));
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
