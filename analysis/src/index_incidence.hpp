#pragma once
// The binary matrix of a network with every customer and supplier in
// place (P rows, A columns, unlinked nodes included), in both orientations:
// the form the nestedness indices and the modularity read. A repeated link
// counts once.

#include <cstdint>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis::detail {

struct Incidence {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  // Row i holds columns row_cols[row_offsets[i] .. row_offsets[i+1]),
  // increasing; column j holds rows col_rows[col_offsets[j] ..), increasing.
  std::vector<std::int64_t> row_offsets;
  std::vector<std::int32_t> row_cols;
  std::vector<std::int64_t> col_offsets;
  std::vector<std::int32_t> col_rows;

  std::int64_t ones() const { return static_cast<std::int64_t>(row_cols.size()); }
  std::int32_t row_degree(std::int32_t i) const {
    return static_cast<std::int32_t>(row_offsets[static_cast<std::size_t>(i) + 1] -
                                     row_offsets[static_cast<std::size_t>(i)]);
  }
  std::int32_t column_degree(std::int32_t j) const {
    return static_cast<std::int32_t>(col_offsets[static_cast<std::size_t>(j) + 1] -
                                     col_offsets[static_cast<std::size_t>(j)]);
  }
};

// The view must be valid (check_view).
Incidence incidence(const NetworkView& view);

// The same matrix with rows and columns exchanged.
Incidence transposed(const Incidence& m);

}  // namespace vandrel::analysis::detail
