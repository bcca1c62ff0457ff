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
  const auto P = static_cast<std::size_t>(view.P);
  const auto A = static_cast<std::size_t>(view.A);
  m.row_offsets.assign(P + 1, 0);
  m.row_columns.resize(view.partners.size());
  m.row_degree.assign(P, 0);
  m.column_degree.assign(A, 0);
  m.column_lines.assign(A, 0);
  // held[c] == i + 1 marks that row i already holds column c, so repeats
  // are dropped in one pass without clearing between rows.
  std::vector<std::int32_t> held(A, 0);
  std::int32_t* const first = m.row_columns.data();
  std::int32_t* out = first;
  const std::int32_t* link = view.partners.data();
  const std::int32_t shift = view.P + 1;
  for (std::size_t i = 0; i < P; ++i) {
    const auto mark = static_cast<std::int32_t>(i + 1);
    std::int32_t* const row_start = out;
    for (const std::int32_t* const end = view.partners.data() + view.offsets[i + 1]; link < end; ++link) {
      const auto c = static_cast<std::size_t>(*link - shift);
      ++m.column_lines[c];
      if (held[c] == mark) continue;
      held[c] = mark;
      *out++ = static_cast<std::int32_t>(c);
      ++m.column_degree[c];
    }
    m.row_offsets[i + 1] = out - first;
    m.row_degree[i] = static_cast<std::int32_t>(out - row_start);
  }
  m.row_columns.resize(static_cast<std::size_t>(out - first));
  m.row_order = order_by_degree(m.row_degree);
  m.column_order = order_by_degree(m.column_degree);
  return m;
}

}  // namespace vandrel::analysis::detail
