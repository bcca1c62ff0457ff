#include "binary_matrix.hpp"

#include <algorithm>

namespace vandrel::analysis::detail {

std::vector<std::int32_t> order_by_degree(const std::vector<std::int32_t>& degree) {
  // Counting sort on the degree, which is bounded by the other side's
  // size; walking indices in increasing order keeps ties by index.
  const std::int32_t top = degree.empty() ? 0 : *std::max_element(degree.begin(), degree.end());
  std::vector<std::int64_t> start(static_cast<std::size_t>(top) + 2, 0);
  for (const std::int32_t d : degree) ++start[static_cast<std::size_t>(top - d) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::int32_t> order(degree.size());
  for (std::size_t i = 0; i < degree.size(); ++i)
    order[static_cast<std::size_t>(start[static_cast<std::size_t>(top - degree[i])]++)] =
        static_cast<std::int32_t>(i);
  return order;
}

BinaryMatrix binary_matrix(const NetworkView& view) {
  BinaryMatrix m;
  m.rows = view.P;
  m.columns = view.A;
  const std::size_t L = view.partners.size();
  // Supplier s is column s - P - 1 while that is below A: unsigned, a
  // partner out of range wraps above A and is refused on the way.
  const auto first = static_cast<std::uint32_t>(view.P) + 1u;
  const auto A = static_cast<std::uint32_t>(view.A);
  // Column of each supplier: its own index while A is of the order of the
  // links (one array of A entries), else its rank among the suppliers that
  // occur, found by binary search in their sorted list.
  const bool dense = static_cast<std::uint64_t>(view.A) <= 4 * std::uint64_t{L} + 4096;
  std::vector<std::int32_t> linked;  // sorted supplier indices 0..A-1 that occur, when not dense
  if (!dense) {
    linked.reserve(L);
    for (const std::int32_t s : view.partners) {
      const std::uint32_t c = static_cast<std::uint32_t>(s) - first;
      if (c >= A) partner_outside_view();
      linked.push_back(static_cast<std::int32_t>(c));
    }
    std::sort(linked.begin(), linked.end());
    linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  }
  const auto columns = dense ? static_cast<std::size_t>(view.A) : linked.size();
  m.used_columns = static_cast<std::int32_t>(columns);
  m.row_offsets.reserve(std::min(static_cast<std::size_t>(view.P), L) + 1);
  m.row_offsets.push_back(0);
  m.row_degree.reserve(std::min(static_cast<std::size_t>(view.P), L));
  m.row_columns.resize(L);
  m.column_degree.assign(columns, 0);
  m.column_links.assign(columns, 0);
  // held[c] == row + 1 marks that the row already holds column c, so
  // repeats are dropped in one pass without clearing between rows.
  std::vector<std::int32_t> held(columns, 0);
  // Plain pointers: the stores through them cannot then be taken to touch
  // the loop bounds or one another's vectors.
  std::int32_t* const out = m.row_columns.data();
  std::int32_t* const hold = held.data();
  std::int32_t* const degree = m.column_degree.data();
  std::int64_t* const named = m.column_links.data();
  const std::int32_t* const partners = view.partners.data();
  const std::int64_t* const offsets = view.offsets.data();
  std::size_t ones = 0;
  for (std::size_t i = 1; i <= static_cast<std::size_t>(view.P); ++i) {
    const auto begin = static_cast<std::size_t>(offsets[i - 1]);
    const auto end = static_cast<std::size_t>(offsets[i]);
    if (begin == end) continue;
    const auto mark = static_cast<std::int32_t>(m.row_offsets.size());
    const std::size_t row_start = ones;
    if (dense) {
      for (std::size_t k = begin; k < end; ++k) {
        const std::uint32_t c = static_cast<std::uint32_t>(partners[k]) - first;
        if (c >= A) partner_outside_view();
        ++named[c];
        if (hold[c] == mark) continue;
        hold[c] = mark;
        out[ones++] = static_cast<std::int32_t>(c);
        ++degree[c];
      }
    } else {
      for (std::size_t k = begin; k < end; ++k) {
        const auto c = static_cast<std::size_t>(
            std::lower_bound(linked.begin(), linked.end(),
                             static_cast<std::int32_t>(static_cast<std::uint32_t>(partners[k]) - first)) -
            linked.begin());
        ++named[c];
        if (hold[c] == mark) continue;
        hold[c] = mark;
        out[ones++] = static_cast<std::int32_t>(c);
        ++degree[c];
      }
    }
    m.row_degree.push_back(static_cast<std::int32_t>(ones - row_start));
    m.row_offsets.push_back(static_cast<std::int64_t>(ones));
  }
  m.row_columns.resize(ones);
  m.used_rows = static_cast<std::int32_t>(m.row_degree.size());
  m.row_order = order_by_degree(m.row_degree);
  m.column_order = order_by_degree(m.column_degree);
  return m;
}

}  // namespace vandrel::analysis::detail
