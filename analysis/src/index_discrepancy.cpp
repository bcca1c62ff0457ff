// Discrepancy: Brualdi & Sanderson (1999), "Nested species subsets, gaps,
// and discrepancy", Oecologia 119:256-264, with the order of tied columns
// chosen, as R's vegan (nesteddisc) intends, to give the least value.

#include <algorithm>
#include <limits>
#include <numeric>

#include "index_incidence.hpp"
#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

// Minimum-cost perfect matching of an n x n cost matrix (row-major), rows
// to columns: the Hungarian method with potentials and shortest augmenting
// paths (Kuhn 1955; Munkres 1957), O(n^3). Returns the column of each row.
std::vector<std::int32_t> least_cost_assignment(const std::vector<std::int64_t>& cost, std::int32_t n) {
  const auto N = static_cast<std::size_t>(n);
  constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max() / 4;
  // 1-based: index 0 is the free column the augmenting path starts from.
  std::vector<std::int64_t> u(N + 1, 0), v(N + 1, 0), way_cost(N + 1);
  std::vector<std::size_t> owner(N + 1, 0), way(N + 1, 0);
  std::vector<char> used(N + 1);
  for (std::size_t row = 1; row <= N; ++row) {
    owner[0] = row;
    std::size_t col = 0;
    std::fill(way_cost.begin(), way_cost.end(), kInf);
    std::fill(used.begin(), used.end(), 0);
    do {
      used[col] = 1;
      const std::size_t r = owner[col];
      std::int64_t delta = kInf;
      std::size_t next = 0;
      for (std::size_t c = 1; c <= N; ++c) {
        if (used[c]) continue;
        const std::int64_t reduced = cost[(r - 1) * N + (c - 1)] - u[r] - v[c];
        if (reduced < way_cost[c]) {
          way_cost[c] = reduced;
          way[c] = col;
        }
        if (way_cost[c] < delta) {
          delta = way_cost[c];
          next = c;
        }
      }
      for (std::size_t c = 0; c <= N; ++c) {
        if (used[c]) {
          u[owner[c]] += delta;
          v[c] -= delta;
        } else {
          way_cost[c] -= delta;
        }
      }
      col = next;
    } while (owner[col] != 0);
    do {
      const std::size_t prev = way[col];
      owner[col] = owner[prev];
      col = prev;
    } while (col != 0);
  }
  std::vector<std::int32_t> column_of(N);
  for (std::size_t c = 1; c <= N; ++c) column_of[owner[c] - 1] = static_cast<std::int32_t>(c - 1);
  return column_of;
}

}  // namespace

Discrepancy discrepancy(const NetworkView& view) {
  check_view(view);
  const detail::Incidence m = detail::incidence(view);
  Discrepancy out;
  std::vector<std::int32_t> order(static_cast<std::size_t>(m.columns));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int32_t a, std::int32_t b) { return m.column_degree(a) > m.column_degree(b); });

  // A one of row i at column position k (0-based) is misplaced when
  // k >= r_i. Within a run of columns of equal degree at positions
  // [s, e), only the rows with s < r_i < e ("cutting" rows) make the order
  // matter; the cost of putting column c at position k is the number of
  // its ones in cutting rows with r_i <= k, which grows with k. Columns
  // without such ones cost the same anywhere, so they go last, and the
  // others are matched to the run's first positions at least total cost.
  std::int64_t total = 0;
  std::size_t s = 0;
  while (s < order.size()) {
    std::size_t e = s;
    const std::int32_t degree = m.column_degree(order[s]);
    while (e < order.size() && m.column_degree(order[e]) == degree) ++e;
    const auto S = static_cast<std::int32_t>(s);
    const auto E = static_cast<std::int32_t>(e);
    std::vector<std::int32_t> cut;  // columns of the run with ones in cutting rows
    std::vector<std::int32_t> loose;
    for (std::size_t k = s; k < e; ++k) {
      const std::int32_t c = order[k];
      bool cuts = false;
      for (auto p = m.col_offsets[static_cast<std::size_t>(c)]; p < m.col_offsets[static_cast<std::size_t>(c) + 1]; ++p) {
        const std::int32_t r = m.row_degree(m.col_rows[static_cast<std::size_t>(p)]);
        if (r <= S) ++total;  // misplaced wherever the column goes in the run
        if (r > S && r < E) cuts = true;
      }
      (cuts ? cut : loose).push_back(c);
    }
    if (!cut.empty() && e - s >= 2) out.ties = true;
    if (!cut.empty()) {
      const auto n = static_cast<std::int32_t>(cut.size());
      std::vector<std::int64_t> cost(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
      for (std::int32_t a = 0; a < n; ++a) {
        // Thresholds r_i of the column's cutting rows; position S + q
        // misplaces those with r_i <= S + q.
        std::vector<std::int32_t> thresholds;
        const std::int32_t c = cut[static_cast<std::size_t>(a)];
        for (auto p = m.col_offsets[static_cast<std::size_t>(c)]; p < m.col_offsets[static_cast<std::size_t>(c) + 1]; ++p) {
          const std::int32_t r = m.row_degree(m.col_rows[static_cast<std::size_t>(p)]);
          if (r > S && r < E) thresholds.push_back(r);
        }
        std::sort(thresholds.begin(), thresholds.end());
        std::size_t below = 0;
        for (std::int32_t q = 0; q < n; ++q) {
          while (below < thresholds.size() && thresholds[below] <= S + q) ++below;
          cost[static_cast<std::size_t>(a) * static_cast<std::size_t>(n) + static_cast<std::size_t>(q)] =
              static_cast<std::int64_t>(below);
        }
      }
      const std::vector<std::int32_t> place = least_cost_assignment(cost, n);
      for (std::int32_t a = 0; a < n; ++a) {
        const auto q = static_cast<std::size_t>(place[static_cast<std::size_t>(a)]);
        total += cost[static_cast<std::size_t>(a) * static_cast<std::size_t>(n) + q];
        order[s + q] = cut[static_cast<std::size_t>(a)];
      }
    }
    std::copy(loose.begin(), loose.end(), order.begin() + static_cast<std::ptrdiff_t>(s + cut.size()));
    s = e;
  }
  out.discrepancy = total;
  out.column_order = std::move(order);
  return out;
}

}  // namespace vandrel::analysis
