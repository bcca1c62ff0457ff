// Weighted NODF: Almeida-Neto & Ulrich (2011), "A straightforward
// computational approach for measuring nestedness using quantitative
// matrices", Environ. Model. Softw. 26:173-178 (R's vegan: nestednodf with
// weighted = TRUE).

#include <algorithm>
#include <numeric>

#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

constexpr std::size_t kDirect = 64;

// Sum over pairs of rows i, j with F_i > F_j (F the number of filled
// cells) of 100 * N_ij / F_j, N_ij the columns where row j has a weight
// that row i exceeds. Counted column by column: there each cell (j, w)
// pairs with the cells (i, v) of rows of larger F and v > w. The counts are exact integers gathered by F_j, and the sum adds
// them in increasing F_j, as NODF does (nodf.cpp), so the value does not
// depend on the order of rows or cells.
double pair_sum(const CountWeb& web) {
  std::vector<std::int64_t> fill(static_cast<std::size_t>(web.rows));
  for (std::size_t i = 0; i < fill.size(); ++i) fill[i] = web.offsets[i + 1] - web.offsets[i];
  const CountWeb t = transposed(web);
  std::vector<std::int64_t> total(static_cast<std::size_t>(web.columns) + 1, 0);
  struct Cell {
    std::int64_t fill;
    double weight;
  };
  std::vector<Cell> cells;
  std::vector<double> values;
  std::vector<std::int64_t> tree;  // Fenwick tree over the ranks of the column's weights
  for (std::size_t c = 0; c < static_cast<std::size_t>(t.rows); ++c) {
    cells.clear();
    values.clear();
    for (auto k = t.offsets[c]; k < t.offsets[c + 1]; ++k) {
      const double w = t.weights[static_cast<std::size_t>(k)];
      cells.push_back({fill[static_cast<std::size_t>(t.columns_of[static_cast<std::size_t>(k)])], w});
      values.push_back(w);
    }
    if (cells.size() < 2) continue;
    if (cells.size() <= kDirect) {
      // Few cells: every pair directly, cheaper than sorting and a tree
      // (up to about 64 cells, measured on vegan's BCI).
      for (std::size_t a = 0; a < cells.size(); ++a)
        for (std::size_t b = a + 1; b < cells.size(); ++b) {
          const Cell& x = cells[a];
          const Cell& y = cells[b];
          // Without branches: the outcomes do not follow a pattern.
          total[static_cast<std::size_t>(y.fill)] += static_cast<std::int64_t>((x.fill > y.fill) & (x.weight > y.weight));
          total[static_cast<std::size_t>(x.fill)] += static_cast<std::int64_t>((y.fill > x.fill) & (y.weight > x.weight));
        }
      continue;
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.fill > b.fill; });
    tree.assign(values.size() + 1, 0);
    std::int64_t inserted = 0;
    const auto rank = [&](double w) {
      return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), w) - values.begin()) + 1;
    };
    const auto at_most = [&](std::size_t r) {  // inserted cells of rank <= r
      std::int64_t s = 0;
      for (; r > 0; r -= r & (~r + 1)) s += tree[r];
      return s;
    };
    for (std::size_t k = 0; k < cells.size();) {
      std::size_t e = k;
      while (e < cells.size() && cells[e].fill == cells[k].fill) ++e;
      // Cells of rows of strictly larger fill are in the tree.
      for (std::size_t q = k; q < e; ++q)
        total[static_cast<std::size_t>(cells[q].fill)] += inserted - at_most(rank(cells[q].weight));
      for (std::size_t q = k; q < e; ++q) {
        for (std::size_t r = rank(cells[q].weight); r < tree.size(); r += r & (~r + 1)) ++tree[r];
        ++inserted;
      }
      k = e;
    }
  }
  double sum = 0.0;
  for (std::size_t d = 1; d < total.size(); ++d)
    if (total[d] != 0) sum += 100.0 * static_cast<double>(total[d]) / static_cast<double>(d);
  return sum;
}

}  // namespace

NodfParts weighted_nodf(const CountWeb& web) {
  check_count_web(web);
  const std::int64_t P = web.rows;
  const std::int64_t A = web.columns;
  const std::int64_t row_pairs = P * (P - 1) / 2;
  const std::int64_t column_pairs = A * (A - 1) / 2;
  NodfParts parts;
  if (row_pairs + column_pairs == 0) return parts;
  const double row_sum = pair_sum(web);
  const double column_sum = pair_sum(transposed(web));
  parts.nodf = (row_sum + column_sum) / static_cast<double>(row_pairs + column_pairs);
  if (row_pairs > 0) parts.rows = row_sum / static_cast<double>(row_pairs);
  if (column_pairs > 0) parts.columns = column_sum / static_cast<double>(column_pairs);
  return parts;
}

}  // namespace vandrel::analysis
