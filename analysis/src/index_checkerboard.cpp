// Checkerboard units and the C-score: Stone & Roberts (1990), "The
// checkerboard score and species distributions", Oecologia 85:74-79; the
// C-score as R's vegan (nestedchecker) reports it, the mean over pairs of
// columns.

#include <algorithm>

#include "index_incidence.hpp"
#include "vandrel/analysis/indices.hpp"

namespace vandrel::analysis {

namespace {

// sum over pairs j < k of S_jk^2, S_jk the number of rows holding both
// columns, from the column lists: for each column, count its co-occurrences
// with the later columns through its rows. Costs sum_i r_i^2.
std::int64_t squared_cooccurrences(const detail::Incidence& m) {
  std::vector<std::int32_t> count(static_cast<std::size_t>(m.columns), 0);
  std::vector<std::int32_t> touched;
  std::int64_t sum = 0;
  for (std::int32_t j = 0; j < m.columns; ++j) {
    for (auto p = m.col_offsets[static_cast<std::size_t>(j)]; p < m.col_offsets[static_cast<std::size_t>(j) + 1]; ++p) {
      const auto row = static_cast<std::size_t>(m.col_rows[static_cast<std::size_t>(p)]);
      // The row's columns are increasing: those after j are a suffix.
      const auto begin = m.row_cols.begin() + m.row_offsets[row];
      const auto end = m.row_cols.begin() + m.row_offsets[row + 1];
      for (auto it = std::upper_bound(begin, end, j); it != end; ++it) {
        if (count[static_cast<std::size_t>(*it)]++ == 0) touched.push_back(*it);
      }
    }
    for (const std::int32_t k : touched) {
      const std::int64_t s = count[static_cast<std::size_t>(k)];
      sum += s * s;
      count[static_cast<std::size_t>(k)] = 0;
    }
    touched.clear();
  }
  return sum;
}

}  // namespace

Checkerboards checkerboards(const NetworkView& view) {
  check_view(view);
  detail::Incidence m = detail::incidence(view);
  // units = sum_{j<k} (c_j - S)(c_k - S)
  //       = sum_{j<k} c_j c_k - sum_{j<k} S (c_j + c_k) + sum_{j<k} S^2,
  // the middle sum being, row by row, (r_i - 1) times the sum of the
  // degrees of the row's columns. Everything is an exact integer, and the
  // same for the transpose, so the pairwise part goes over the side whose
  // lines are cheaper to pair.
  std::int64_t row_pairs_cost = 0;
  std::int64_t column_pairs_cost = 0;
  for (std::int32_t i = 0; i < m.rows; ++i) row_pairs_cost += std::int64_t{m.row_degree(i)} * m.row_degree(i);
  for (std::int32_t j = 0; j < m.columns; ++j) column_pairs_cost += std::int64_t{m.column_degree(j)} * m.column_degree(j);
  const detail::Incidence& cheap = row_pairs_cost <= column_pairs_cost ? m : (m = detail::transposed(m));

  std::int64_t total = 0;
  std::int64_t squares = 0;
  for (std::int32_t j = 0; j < cheap.columns; ++j) {
    const std::int64_t c = cheap.column_degree(j);
    total += c;
    squares += c * c;
  }
  std::int64_t cross = 0;
  for (std::int32_t i = 0; i < cheap.rows; ++i) {
    std::int64_t degrees = 0;
    for (auto p = cheap.row_offsets[static_cast<std::size_t>(i)]; p < cheap.row_offsets[static_cast<std::size_t>(i) + 1];
         ++p)
      degrees += cheap.column_degree(cheap.row_cols[static_cast<std::size_t>(p)]);
    cross += (std::int64_t{cheap.row_degree(i)} - 1) * degrees;
  }
  Checkerboards out;
  out.units = (total * total - squares) / 2 - cross + squared_cooccurrences(cheap);
  const double units = static_cast<double>(out.units);
  if (view.A >= 2) out.c_score = units / (static_cast<double>(view.A) * (static_cast<double>(view.A) - 1.0) / 2.0);
  if (view.P >= 2) out.c_score_rows = units / (static_cast<double>(view.P) * (static_cast<double>(view.P) - 1.0) / 2.0);
  return out;
}

}  // namespace vandrel::analysis
