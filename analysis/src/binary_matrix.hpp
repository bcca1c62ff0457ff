#pragma once
// The 0/1 incidence matrix behind a network (repeated links count once),
// with rows (customers) and columns (suppliers) ranked by decreasing
// number of distinct partners, ties by increasing node number. Nestedness
// and the incidence picture both read the matrix in this order.

#include <cstdint>
#include <vector>

#include "vandrel/analysis/network.hpp"

namespace vandrel::analysis::detail {

struct BinaryMatrix {
  std::int32_t rows = 0;     // P
  std::int32_t columns = 0;  // A
  // Distinct partners per row as column indices 0..A-1 (supplier node
  // P+1+index), in order of first appearance.
  std::vector<std::int64_t> row_offsets;
  std::vector<std::int32_t> row_columns;
  std::vector<std::int32_t> row_degree;     // distinct partners of each row
  std::vector<std::int32_t> column_degree;  // distinct partners of each column
  std::vector<std::int64_t> column_lines;   // links of each column, repeats included
  std::vector<std::int32_t> row_order;      // row indices, best-connected first
  std::vector<std::int32_t> column_order;   // column indices, best-connected first

  std::int64_t ones() const { return row_offsets.back(); }
};

BinaryMatrix binary_matrix(const NetworkView& view);

// Indices 0..degree.size()-1 sorted by decreasing degree, ties by index.
std::vector<std::int32_t> order_by_degree(const std::vector<std::int32_t>& degree);

}  // namespace vandrel::analysis::detail
