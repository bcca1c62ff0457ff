#include "vandrel/analysis/nodf.hpp"

#include <memory>

#include "binary_matrix.hpp"
#include "nodf_detail.hpp"

namespace vandrel::analysis {

namespace detail {

namespace {

// Total overlap of all pairs by the degree of their lower member:
//   total[d] = sum over pairs (i above j, MT_i > MT_j = d) of |N(i) & N(j)|.
// Lines are visited best-connected first, a run of equal degree at a time;
// seen[c] counts the lines of strictly higher degree already visited that
// hold partner c, so each partner of a line in the run adds the number of
// better-connected lines it shares with that line. One pass over the
// links, with a counter array that fits in cache, in place of m^2
// pairwise intersections.
std::vector<std::int64_t> overlap_by_lower_degree(const std::vector<std::int64_t>& offsets,
                                                  const std::int32_t* partners,
                                                  const std::vector<std::int32_t>& degree,
                                                  const std::vector<std::int32_t>& order,
                                                  std::size_t others) {
  std::vector<std::int64_t> total(others + 1, 0);
  // A count of lines, so below 2^31; 32 bits keep the array in the
  // first-level cache twice as long.
  std::vector<std::int32_t> seen(others, 0);
  std::size_t run = 0;
  while (run < order.size()) {
    const std::int32_t d = degree[static_cast<std::size_t>(order[run])];
    if (d == 0) break;  // empty lines, all at the end, score nothing
    std::size_t end = run;
    while (end < order.size() && degree[static_cast<std::size_t>(order[end])] == d) ++end;
    std::int64_t sum = 0;
    for (std::size_t k = run; k < end; ++k) {
      const auto line = static_cast<std::size_t>(order[k]);
      for (auto p = offsets[line]; p < offsets[line + 1]; ++p)
        sum += seen[static_cast<std::size_t>(partners[p])];
    }
    total[static_cast<std::size_t>(d)] = sum;
    for (std::size_t k = run; k < end; ++k) {
      const auto line = static_cast<std::size_t>(order[k]);
      for (auto p = offsets[line]; p < offsets[line + 1]; ++p)
        ++seen[static_cast<std::size_t>(partners[p])];
    }
    run = end;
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

NodfParts nodf_parts(const BinaryMatrix& m) {
  const std::int64_t P = m.rows;
  const std::int64_t A = m.columns;
  const std::int64_t row_pairs = P * (P - 1) / 2;
  const std::int64_t column_pairs = A * (A - 1) / 2;
  NodfParts parts;
  if (row_pairs + column_pairs == 0) return parts;
  const auto rows = static_cast<std::size_t>(m.used_rows);
  const auto columns = static_cast<std::size_t>(m.used_columns);

  const double row_sum =
      score_sum(overlap_by_lower_degree(m.row_offsets, m.row_columns.data(), m.row_degree, m.row_order, columns));

  // The transpose, for the same walk over the columns. Plain pointers: the
  // scatter's stores cannot then be taken to touch the loop bounds.
  std::vector<std::int64_t> col_offsets(columns + 1, 0);
  for (std::size_t c = 0; c < columns; ++c) col_offsets[c + 1] = col_offsets[c] + m.column_degree[c];
  // Every entry is written below: not cleared first.
  const std::unique_ptr<std::int32_t[]> col_rows(new std::int32_t[m.row_columns.size()]);
  {
    std::vector<std::int64_t> next(col_offsets.begin(), col_offsets.end() - 1);
    std::int64_t* const at = next.data();
    std::int32_t* const out = col_rows.get();
    const std::int32_t* const in = m.row_columns.data();
    const std::int64_t* const offsets = m.row_offsets.data();
    for (std::size_t r = 0; r < rows; ++r) {
      const std::int64_t stop = offsets[r + 1];
      for (std::int64_t k = offsets[r]; k < stop; ++k)
        out[at[in[k]]++] = static_cast<std::int32_t>(r);
    }
  }
  const double column_sum =
      score_sum(overlap_by_lower_degree(col_offsets, col_rows.get(), m.column_degree, m.column_order, rows));

  // All three are means of pair scores over their own pairs; the whole
  // divides the two sums by all pairs at once (not a mean of the two
  // parts), so a side with many more pairs weighs more.
  parts.nodf = (row_sum + column_sum) / static_cast<double>(row_pairs + column_pairs);
  if (row_pairs > 0) parts.rows = row_sum / static_cast<double>(row_pairs);
  if (column_pairs > 0) parts.columns = column_sum / static_cast<double>(column_pairs);
  return parts;
}

}  // namespace detail

std::optional<double> nodf(const NetworkView& view) { return nodf_parts(view).nodf; }

NodfParts nodf_parts(const NetworkView& view) {
  check_view_offsets(view);  // the partners: in binary_matrix
  return detail::nodf_parts(detail::binary_matrix(view));
}

}  // namespace vandrel::analysis
