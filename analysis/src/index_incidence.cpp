// The binary matrix with both orientations (index_incidence.hpp).

#include "index_incidence.hpp"

namespace vandrel::analysis::detail {

namespace {

// Counting-sort transpose of lists over `from` lines into `to` lines:
// walking the lines in increasing order leaves every output list
// increasing.
void transpose_lists(std::int32_t to, const std::vector<std::int64_t>& offsets, const std::vector<std::int32_t>& items,
                     std::vector<std::int64_t>& out_offsets, std::vector<std::int32_t>& out_items) {
  out_offsets.assign(static_cast<std::size_t>(to) + 1, 0);
  for (const std::int32_t x : items) ++out_offsets[static_cast<std::size_t>(x) + 1];
  for (std::size_t k = 1; k < out_offsets.size(); ++k) out_offsets[k] += out_offsets[k - 1];
  out_items.resize(items.size());
  std::vector<std::int64_t> next(out_offsets.begin(), out_offsets.end() - 1);
  for (std::size_t line = 0; line + 1 < offsets.size(); ++line)
    for (auto k = offsets[line]; k < offsets[line + 1]; ++k)
      out_items[static_cast<std::size_t>(next[static_cast<std::size_t>(items[static_cast<std::size_t>(k)])]++)] =
          static_cast<std::int32_t>(line);
}

}  // namespace

Incidence incidence(const NetworkView& view) {
  Incidence m;
  m.rows = view.P;
  m.columns = view.A;
  // Distinct partners of each row, in link order, then two transposes sort
  // both orientations.
  std::vector<std::int64_t> offsets(static_cast<std::size_t>(view.P) + 1, 0);
  std::vector<std::int32_t> items;
  items.reserve(view.partners.size());
  std::vector<std::int32_t> held(static_cast<std::size_t>(view.A), -1);
  for (std::int32_t i = 0; i < view.P; ++i) {
    for (const std::int32_t s : view.partners_of(i + 1)) {
      const auto c = static_cast<std::size_t>(s - view.P - 1);
      if (held[c] == i) continue;
      held[c] = i;
      items.push_back(static_cast<std::int32_t>(c));
    }
    offsets[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(items.size());
  }
  transpose_lists(view.A, offsets, items, m.col_offsets, m.col_rows);
  transpose_lists(view.P, m.col_offsets, m.col_rows, m.row_offsets, m.row_cols);
  return m;
}

Incidence transposed(const Incidence& m) {
  Incidence t;
  t.rows = m.columns;
  t.columns = m.rows;
  t.row_offsets = m.col_offsets;
  t.row_cols = m.col_rows;
  t.col_offsets = m.row_offsets;
  t.col_rows = m.row_cols;
  return t;
}

}  // namespace vandrel::analysis::detail
