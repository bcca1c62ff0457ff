#pragma once
// The 0/1 incidence matrix behind a network (repeated links count once),
// with rows (customers) and columns (suppliers) ranked by decreasing
// number of distinct partners, ties by increasing node number. Nestedness
// and the incidence picture both read the matrix in this order.
//
// Memory follows the links, not the sizes a file may name: only linked
// customers get a row, and when A is far above the number of links only
// linked suppliers get a column. Nodes left out have no partner, so they
// would rank last and add nothing; the totals P and A are kept for the
// measures that count them.

#include <cstdint>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

struct BinaryMatrix {
  std::int32_t rows = 0;          // P
  std::int32_t columns = 0;       // A
  std::int32_t used_rows = 0;     // rows that have an index: the linked customers, in increasing number
  std::int32_t used_columns = 0;  // columns that have an index: all A, or only the linked suppliers
  // Distinct partners per row as column indices 0..used_columns-1 (in
  // increasing supplier number), in order of first appearance.
  std::vector<std::int64_t> row_offsets;
  std::vector<std::int32_t> row_columns;
  std::vector<std::int32_t> row_degree;     // distinct partners of each row
  std::vector<std::int32_t> column_degree;  // distinct partners of each column
  std::vector<std::int64_t> column_links;   // links naming each column, repeats included
  std::vector<std::int32_t> row_order;      // row indices, best-connected first
  std::vector<std::int32_t> column_order;   // column indices, best-connected first

  std::int64_t ones() const { return row_offsets.back(); }
};

// The view's offsets must have passed check_view_offsets; its partners
// are checked here as they are read (partner_outside_view()).
BinaryMatrix binary_matrix(const NetworkView& view);

// Indices 0..degree.size()-1 sorted by decreasing degree, ties by index.
std::vector<std::int32_t> order_by_degree(const std::vector<std::int32_t>& degree);

}  // namespace vandrel::analysis::detail
