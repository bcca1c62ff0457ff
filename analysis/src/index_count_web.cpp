// Building and checking weighted webs (count_web.hpp).

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "index_incidence.hpp"
#include "vandrel/analysis/count_web.hpp"

namespace vandrel::analysis {

// Builds, validates and transposes sparse weighted matrices stored by row: offsets[i] and
// offsets[i + 1] delimit row i's slice of columns_of and weights. A web comes either from a
// network view, by way of its incidence pattern, or from a dense row-major array, and zero cells
// are not stored. Both routes leave columns strictly increasing within a row and weights finite
// and positive, which check_count_web enforces by throwing std::invalid_argument. Transposing
// indexes by offsets and columns without checking them, so its input must already have that form.
void check_count_web(const CountWeb& web) {
  if (web.rows < 0 || web.columns < 0) throw std::invalid_argument("count web: negative number of rows or columns");
  // Requiring rows + 1 entries also makes offsets non-empty, so offsets[0] and back() below are
  // valid even for a web of no rows.
  if (web.offsets.size() != static_cast<std::size_t>(web.rows) + 1)
    throw std::invalid_argument("count web: offsets must have rows + 1 entries");
  if (web.offsets[0] != 0) throw std::invalid_argument("count web: offsets[0] must be 0");
  for (std::size_t i = 1; i < web.offsets.size(); ++i)
    if (web.offsets[i] < web.offsets[i - 1]) throw std::invalid_argument("count web: offsets decrease");
  // Starting at 0, never decreasing and ending at the cell count together keep every k in the
  // loops below within both arrays.
  if (web.offsets.back() != static_cast<std::int64_t>(web.columns_of.size()) ||
      web.columns_of.size() != web.weights.size())
    throw std::invalid_argument("count web: offsets, columns and weights disagree on the number of cells");
  for (std::size_t i = 0; i + 1 < web.offsets.size(); ++i) {
    // -1 lies below every valid column, so a row's first cell passes the order test; the strict
    // comparison then rejects duplicates too.
    std::int32_t previous = -1;
    for (auto k = web.offsets[i]; k < web.offsets[i + 1]; ++k) {
      const std::int32_t c = web.columns_of[static_cast<std::size_t>(k)];
      if (c < 0 || c >= web.columns)
        throw std::invalid_argument("count web: row " + std::to_string(i) + " names column " + std::to_string(c) +
                                    " outside 0.." + std::to_string(web.columns - 1));
      if (c <= previous)
        throw std::invalid_argument("count web: columns of row " + std::to_string(i) +
                                    " are not increasing (column " + std::to_string(c) + ")");
      previous = c;
      const double w = web.weights[static_cast<std::size_t>(k)];
      if (!std::isfinite(w) || !(w > 0.0))
        throw std::invalid_argument("count web: row " + std::to_string(i) + ", column " + std::to_string(c) +
                                    " has weight " + std::to_string(w) + " (weights are finite and > 0)");
    }
  }
}

namespace {

CountWeb from_incidence(const detail::Incidence& m, const NetworkView& view, bool counts) {
  CountWeb web;
  web.rows = m.rows;
  web.columns = m.columns;
  web.offsets = m.row_offsets;
  web.columns_of = m.row_cols;
  // Counts start at 0 and gain 1 per link; binary weights are final here, however often a link
  // repeats.
  web.weights.assign(m.row_cols.size(), counts ? 0.0 : 1.0);
  if (counts) {
    // Cells of a row are in increasing column order: find each link's
    // cell by binary search in its row.
    for (std::int32_t i = 0; i < view.P; ++i) {
      const auto begin = m.row_cols.begin() + static_cast<std::ptrdiff_t>(m.row_offsets[static_cast<std::size_t>(i)]);
      const auto end = m.row_cols.begin() + static_cast<std::ptrdiff_t>(m.row_offsets[static_cast<std::size_t>(i) + 1]);
      for (const std::int32_t s : view.partners_of(i + 1)) {
        // Partner ids are 1-based and follow the P row ids: with P = 3, partner 5 is column 1. The
        // search hits an exact match because the pattern was built from these same links.
        const auto at = std::lower_bound(begin, end, s - view.P - 1);
        web.weights[static_cast<std::size_t>(at - m.row_cols.begin())] += 1.0;
      }
    }
  }
  return web;
}

}  // namespace

CountWeb count_web(const NetworkView& view) {
  check_view(view);
  return from_incidence(detail::incidence(view), view, true);
}

CountWeb binary_web(const NetworkView& view) {
  check_view(view);
  return from_incidence(detail::incidence(view), view, false);
}

// For 2 x 3 cells {0, 2, 0, 1, 0, 4}, columns_of becomes {1, 0, 2}, weights {2, 1, 4}, and the
// rows end at 1 and 3.
CountWeb count_web_from_cells(std::int32_t rows, std::int32_t columns, std::span<const double> cells) {
  if (rows < 0 || columns < 0) throw std::invalid_argument("count web: negative number of rows or columns");
  // Widening before multiplying keeps the product from overflowing 32 bits.
  if (cells.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
    throw std::invalid_argument("count web: " + std::to_string(cells.size()) + " cells given for " +
                                std::to_string(rows) + " x " + std::to_string(columns));
  CountWeb web;
  web.rows = rows;
  web.columns = columns;
  web.offsets.reserve(static_cast<std::size_t>(rows) + 1);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < columns; ++j) {
      const double w = cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(j)];
      if (!std::isfinite(w) || w < 0.0)
        throw std::invalid_argument("count web: cell (" + std::to_string(i) + ", " + std::to_string(j) +
                                    ") is " + std::to_string(w) + " (cells are finite and >= 0)");
      if (w == 0.0) continue;
      web.columns_of.push_back(j);
      web.weights.push_back(w);
    }
    // Pushed for empty rows as well, which then repeat the previous end.
    web.offsets.push_back(static_cast<std::int64_t>(web.columns_of.size()));
  }
  return web;
}

// Beyond 2^53 doubles cannot hold every integer, so larger weights fail, as do infinities and NaN.
// A web without cells passes.
bool has_integer_weights(const CountWeb& web) {
  for (const double w : web.weights)
    if (w != std::floor(w) || w > 0x1p53) return false;
  return true;
}

CountWeb transposed(const CountWeb& web) {
  CountWeb t;
  t.rows = web.columns;
  t.columns = web.rows;
  t.offsets.assign(static_cast<std::size_t>(web.columns) + 1, 0);
  for (const std::int32_t c : web.columns_of) ++t.offsets[static_cast<std::size_t>(c) + 1];
  // Column counts 2, 0, 1 turn into offsets 0, 2, 2, 3.
  for (std::size_t c = 1; c < t.offsets.size(); ++c) t.offsets[c] += t.offsets[c - 1];
  t.columns_of.resize(web.columns_of.size());
  t.weights.resize(web.weights.size());
  // Next free slot of each output row; a copy, since t.offsets must keep the row starts.
  std::vector<std::int64_t> next(t.offsets.begin(), t.offsets.end() - 1);
  for (std::int32_t i = 0; i < web.rows; ++i)
    for (auto k = web.offsets[static_cast<std::size_t>(i)]; k < web.offsets[static_cast<std::size_t>(i) + 1]; ++k) {
      // Visiting input rows in increasing order leaves each output row's columns increasing
      // without a sort.
      const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(web.columns_of[static_cast<std::size_t>(k)])]++);
      t.columns_of[at] = i;
      t.weights[at] = web.weights[static_cast<std::size_t>(k)];
    }
  return t;
}

}  // namespace vandrel::analysis
