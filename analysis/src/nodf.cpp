#include "vandrel/analysis/nodf.hpp"

#include "binary_matrix.hpp"
#include "nodf_detail.hpp"

namespace vandrel::analysis {

namespace detail {

namespace {

// `lists` holds, for each line of one side, the degrees of its partners on
// the other side in decreasing order. A partner of degree d that sits in
// a list behind p partners of strictly higher degree meets each of them
// once in that list, which is one unit of overlap between it and a
// better-connected partner. Adding these up per d gives, for every d, the
// total overlap of all pairs whose lower member has degree d:
//   sum over pairs (i above j, MT_i > MT_j = d) of |N(i) & N(j)|.
// That replaces the m^2 pairwise intersections with one walk over the
// links.
std::vector<std::int64_t> overlap_by_lower_degree(const std::vector<std::int64_t>& offsets,
                                                  const std::vector<std::int32_t>& lists,
                                                  std::size_t max_degree) {
  std::vector<std::int64_t> total(max_degree + 1, 0);
  for (std::size_t line = 0; line + 1 < offsets.size(); ++line) {
    const auto begin = static_cast<std::size_t>(offsets[line]);
    const auto end = static_cast<std::size_t>(offsets[line + 1]);
    std::size_t p = begin;
    while (p < end) {
      std::size_t q = p;
      while (q < end && lists[q] == lists[p]) ++q;
      total[static_cast<std::size_t>(lists[p])] +=
          static_cast<std::int64_t>(p - begin) * static_cast<std::int64_t>(q - p);
      p = q;
    }
  }
  return total;
}

// Sum of 100 * overlap / MT_j over the pairs. The integer totals are
// exact, and adding them in increasing degree makes the floating-point sum
// independent of how ties were ordered.
double score_sum(const std::vector<std::int64_t>& total) {
  double sum = 0.0;
  for (std::size_t d = 1; d < total.size(); ++d)
    if (total[d] != 0) sum += 100.0 * static_cast<double>(total[d]) / static_cast<double>(d);
  return sum;
}

}  // namespace

std::optional<double> nodf(const BinaryMatrix& m) {
  const std::int64_t P = m.rows;
  const std::int64_t A = m.columns;
  const std::int64_t pairs = P * (P - 1) / 2 + A * (A - 1) / 2;
  if (pairs == 0) return std::nullopt;
  const auto rows = static_cast<std::size_t>(P);
  const auto columns = static_cast<std::size_t>(A);

  // Column lists of rows, filled in decreasing row degree: each column's
  // list then holds its rows' degrees already sorted.
  std::vector<std::int64_t> col_offsets(columns + 1, 0);
  for (const std::int32_t c : m.row_columns) ++col_offsets[static_cast<std::size_t>(c) + 1];
  for (std::size_t c = 1; c <= columns; ++c) col_offsets[c] += col_offsets[c - 1];
  std::vector<std::int32_t> col_rows(m.row_columns.size());
  std::vector<std::int32_t> col_row_degree(m.row_columns.size());
  {
    std::vector<std::int64_t> next(col_offsets.begin(), col_offsets.end() - 1);
    for (const std::int32_t r : m.row_order) {
      const auto ri = static_cast<std::size_t>(r);
      for (std::int64_t k = m.row_offsets[ri]; k < m.row_offsets[ri + 1]; ++k) {
        const auto c = static_cast<std::size_t>(m.row_columns[static_cast<std::size_t>(k)]);
        const auto at = static_cast<std::size_t>(next[c]++);
        col_rows[at] = r;
        col_row_degree[at] = m.row_degree[ri];
      }
    }
  }
  const double row_sum = score_sum(overlap_by_lower_degree(col_offsets, col_row_degree, columns));

  // Row lists of column degrees, filled in decreasing column degree.
  std::vector<std::int32_t> row_col_degree(m.row_columns.size());
  {
    std::vector<std::int64_t> next(m.row_offsets.begin(), m.row_offsets.end() - 1);
    for (const std::int32_t c : m.column_order) {
      const auto ci = static_cast<std::size_t>(c);
      for (std::int64_t k = col_offsets[ci]; k < col_offsets[ci + 1]; ++k) {
        const auto r = static_cast<std::size_t>(col_rows[static_cast<std::size_t>(k)]);
        row_col_degree[static_cast<std::size_t>(next[r]++)] = m.column_degree[ci];
      }
    }
  }
  const double column_sum = score_sum(overlap_by_lower_degree(m.row_offsets, row_col_degree, rows));

  return (row_sum + column_sum) / static_cast<double>(pairs);
}

}  // namespace detail

std::optional<double> nodf(const NetworkView& view) {
  check_view(view);
  return detail::nodf(detail::binary_matrix(view));
}

}  // namespace vandrel::analysis
