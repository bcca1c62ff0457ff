#pragma once
// A weighted web: a rows x columns matrix of non-negative weights, kept
// sparse (only the non-zero cells), rows being the customers and columns
// the suppliers as everywhere in the analysis. The weights are counts of
// interactions (visits, repeated links) or any non-negative reals; the
// indices that need counts (H2', d') say so and check.

#include <cstdint>
#include <span>
#include <vector>

#include "vandrel/files/network.hpp"

namespace vandrel::analysis {

// Row i (0-based) holds the cells offsets[i] .. offsets[i+1]: column
// columns_of[k] (0-based, increasing within the row, no column twice) with
// weight weights[k] > 0.
struct CountWeb {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<std::int64_t> offsets{0};
  std::vector<std::int32_t> columns_of;
  std::vector<double> weights;

  std::int64_t cells() const { return offsets.empty() ? 0 : offsets.back(); }
};

// Throws std::invalid_argument naming the fault unless the web is
// consistent: rows, columns >= 0, offsets of rows + 1 entries from 0,
// non-decreasing, ending at the number of cells; columns in range and
// increasing within each row; weights finite and > 0.
void check_count_web(const CountWeb& web);

// Every link line adds 1 to its cell, so repeated links become counts.
CountWeb count_web(const NetworkView& view);

// Every distinct customer-supplier pair weighs 1: the binary matrix.
CountWeb binary_web(const NetworkView& view);

// From a dense row-major matrix (rows * columns cells); zero cells are
// left out. Throws std::invalid_argument for a negative, infinite or NaN
// cell, or a size that does not match.
CountWeb count_web_from_cells(std::int32_t rows, std::int32_t columns, std::span<const double> cells);

// Whether every weight is a whole number (what H2' and d' require).
bool has_integer_weights(const CountWeb& web);

// The transpose: columns become rows.
CountWeb transposed(const CountWeb& web);

}  // namespace vandrel::analysis
