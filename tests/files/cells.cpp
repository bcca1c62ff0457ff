// The one rule for the cells of an incidence matrix held in memory, and the
// network that network_of_cells makes of them.

#include "vandrel/files/cells.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vandrel::analysis::CellWeb;
using vandrel::analysis::EdgeList;
using vandrel::analysis::network_of_cells;

struct Cells {
  std::int64_t rows, columns;
  std::vector<std::int64_t> row, column;
  std::vector<double> value;
  CellWeb web() const { return {rows, columns, row, column, value}; }
};

// A 3 x 3 matrix given in no particular order, with a repeated cell (0, 2)
// and an explicit zero:
//        a  b  c
//   p    2  .  1+1
//   q    .  .  .
//   r    .  3  -0.5
const Cells kShuffled = {3, 3, {2, 0, 0, 2, 1, 0}, {1, 2, 0, 2, 1, 2}, {3, 1, 2, -0.5, 0, 1}};

TEST(Cells, NonZeroCellsAreLinksInColumnOrder) {
  // Without counts every non-zero cell is one link (the negative weight
  // too), the repeated cell once; suppliers are nodes 4..6.
  const EdgeList e = network_of_cells(kShuffled.web(), false, "web");
  EXPECT_EQ(e.P, 3);
  EXPECT_EQ(e.A, 3);
  EXPECT_EQ(e.offsets, (std::vector<std::int64_t>{0, 2, 2, 4}));
  EXPECT_EQ(e.partners, (std::vector<std::int32_t>{4, 6, 5, 6}));
}

TEST(Cells, WithCountsACellIsThatManyLinksAndEntriesAddUp) {
  Cells whole = kShuffled;
  whole.value[3] = 4;  // r, c: 4 links
  const EdgeList e = network_of_cells(whole.web(), true, "web");
  EXPECT_EQ(e.offsets, (std::vector<std::int64_t>{0, 4, 4, 11}));
  EXPECT_EQ(e.partners, (std::vector<std::int32_t>{4, 4, 6, 6, 5, 5, 5, 6, 6, 6, 6}));
  const auto totals = vandrel::analysis::check_cells(whole.web(), true, "web");
  EXPECT_EQ(totals.cells, 5);  // the explicit zero is no cell
  EXPECT_EQ(totals.links, 11);
}

TEST(Cells, RefusalsNameTheCellFromOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    bool counts;
    const char* message;  // "" : accepted
  } cases[] = {
      {nan, false, "web: row 3, column 2 (counted from 1) holds NA or NaN, which is no number of links"},
      {nan, true, "web: row 3, column 2 (counted from 1) holds NA or NaN, which is no number of links"},
      {inf, false, "web: row 3, column 2 (counted from 1) holds inf, which is no number of links"},
      {-inf, true, "web: row 3, column 2 (counted from 1) holds -inf, which is no number of links"},
      {-2, true, "web: row 3, column 2 (counted from 1) holds -2, a negative number of links"},
      {-2, false, ""},
      {0.25, true, "web: row 3, column 2 (counted from 1) holds 0.25, which is no whole number of links"},
      {0.25, false, ""},
      {2147483647, true, ""},
      {2147483648.0, true, "web: row 3, column 2 (counted from 1) holds 2147483648, more links than one pair may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.counts ? " with counts" : ""));
    Cells m = kShuffled;
    m.value[3] = 4;  // every other cell a count
    m.value[0] = c.value;
    if (*c.message == '\0') {
      EXPECT_NO_THROW(vandrel::analysis::check_cells(m.web(), c.counts, "web"));
      continue;
    }
    try {
      vandrel::analysis::check_cells(m.web(), c.counts, "web");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(Cells, SizesAndPlacesOutsideTheNodeNumbersAreRefused) {
  const struct {
    Cells cells;
    const char* message;
  } cases[] = {
      {{2, 2, {2}, {0}, {1}}, "web: row 3, column 1 (counted from 1) is outside the 2 x 2 matrix"},
      {{2, 2, {0}, {-1}, {1}}, "web: row 1, column 0 (counted from 1) is outside the 2 x 2 matrix"},
      {{2000000000, 200000000, {0}, {0}, {1}}, "web: P + A may be at most 2147483647"},
      {{std::int64_t{1} << 40, 1, {}, {}, {}}, "web: P + A may be at most 2147483647"},
      {{2, 2, {0, 1}, {0}, {1}}, "web: the cells' rows, columns and values differ in number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      network_of_cells(c.cells.web(), false, "web");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
