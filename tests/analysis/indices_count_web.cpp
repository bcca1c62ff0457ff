// Count webs: repeated links become counts, the binary web counts each
// pair once, dense cells and transposes round-trip, and malformed webs are
// refused with the fault named.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vandrel/analysis/count_web.hpp"

namespace {

using namespace vandrel::analysis;

// Checks the compressed row form of a web on small hand-made examples: offsets bounds each row's
// slice of columns_of and weights, and columns are zero-based and strictly increasing within a
// row. Edge lists enter through count_web and binary_web, dense cells through
// count_web_from_cells. A transposed web has to keep the same form, and check_count_web throws
// std::invalid_argument when a web breaks it.
TEST(CountWeb, RepeatedLinksBecomeCountsAndTheBinaryWebCountsThemOnce) {
  // Customers 1..3, suppliers 4..6; customer 1 links supplier 6 twice and
  // 4 once, in that order; customer 3 has no link.
  const std::pair<std::int32_t, std::int32_t> links[] = {{1, 6}, {2, 5}, {1, 4}, {1, 6}, {2, 5}, {2, 5}};
  const EdgeList e = make_edge_list(3, 3, links);
  const CountWeb counts = count_web(e.view());
  EXPECT_EQ(counts.rows, 3);
  EXPECT_EQ(counts.columns, 3);
  // Customer 1 owns entries 0 and 1, customer 2 entry 2, and customer 3, without links, has two
  // equal offsets. Supplier node s becomes column s - 4, so links 6, 4, 6 give columns 0, 2 with
  // weights 1, 2.
  EXPECT_EQ(counts.offsets, (std::vector<std::int64_t>{0, 2, 3, 3}));
  EXPECT_EQ(counts.columns_of, (std::vector<std::int32_t>{0, 2, 1}));
  EXPECT_EQ(counts.weights, (std::vector<double>{1, 2, 3}));
  const CountWeb binary = binary_web(e.view());
  EXPECT_EQ(binary.columns_of, counts.columns_of);
  EXPECT_EQ(binary.weights, (std::vector<double>{1, 1, 1}));
  EXPECT_NO_THROW(check_count_web(counts));
  EXPECT_TRUE(has_integer_weights(counts));
}

TEST(CountWeb, CellsAndTransposeRoundTrip) {
  // Row by row, three cells each: (0,1) = 2.5, (1,0) = 1, (2,2) = 4 and (3,0) = 3. The 2.5 is what
  // makes the weights non-integer.
  const std::vector<double> cells = {0, 2.5, 0, 1, 0, 0, 0, 0, 4, 3, 0, 0};
  const CountWeb web = count_web_from_cells(4, 3, cells);
  EXPECT_EQ(web.cells(), 4);
  EXPECT_FALSE(has_integer_weights(web));
  const CountWeb t = transposed(web);
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.columns, 4);
  EXPECT_NO_THROW(check_count_web(t));
  // Column 0 holds rows 1 and 3 (weights 1 and 3), in increasing row
  // order; column 1 row 0, column 2 row 2.
  EXPECT_EQ(t.offsets, (std::vector<std::int64_t>{0, 2, 3, 4}));
  EXPECT_EQ(t.columns_of, (std::vector<std::int32_t>{1, 3, 0, 2}));
  EXPECT_EQ(t.weights, (std::vector<double>{1, 3, 2.5, 4}));
  const CountWeb back = transposed(t);
  EXPECT_EQ(back.offsets, web.offsets);
  EXPECT_EQ(back.columns_of, web.columns_of);
  EXPECT_EQ(back.weights, web.weights);
}

TEST(CountWeb, MalformedWebsAreRefusedWithTheFaultNamed) {
  struct Case {
    const char* name;
    CountWeb web;
    const char* says;
  };
  // Row 0 holds columns 0 and 2, row 1 column 1; the step down from 2 to 1 is allowed because it
  // crosses a row boundary.
  const auto base = [] {
    CountWeb w;
    w.rows = 2;
    w.columns = 3;
    w.offsets = {0, 2, 3};
    w.columns_of = {0, 2, 1};
    w.weights = {1, 2, 3};
    return w;
  };
  std::vector<Case> cases;
  {
    CountWeb w = base();
    w.offsets = {0, 2};
    cases.push_back({"offsets short", w, "rows + 1"});
  }
  {
    CountWeb w = base();
    // Valid columns are 0 to 2; 0, 3 still increases, so only the range is broken.
    w.columns_of[1] = 3;
    cases.push_back({"column out of range", w, "outside"});
  }
  {
    CountWeb w = base();
    w.columns_of = {2, 0, 1};
    cases.push_back({"columns not increasing", w, "not increasing"});
  }
  {
    CountWeb w = base();
    w.columns_of = {2, 2, 1};
    cases.push_back({"a column twice", w, "not increasing"});
  }
  {
    CountWeb w = base();
    w.weights[2] = 0.0;
    cases.push_back({"zero weight", w, "weight"});
  }
  {
    CountWeb w = base();
    // NaN compares false with everything, so a plain "weight <= 0" test would not catch it.
    w.weights[0] = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN weight", w, "weight"});
  }
  {
    CountWeb w = base();
    w.weights.pop_back();
    cases.push_back({"weights short", w, "disagree"});
  }
  for (const auto& c : cases) {
    try {
      check_count_web(c.web);
      // Reached only when nothing was thrown; the failure is non-fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& err) {
      EXPECT_NE(std::string(err.what()).find(c.says), std::string::npos) << c.name << ": " << err.what();
    }
  }
  EXPECT_THROW(count_web_from_cells(2, 2, std::vector<double>{1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(count_web_from_cells(1, 2, std::vector<double>{1, -2}), std::invalid_argument);
  EXPECT_THROW(count_web_from_cells(1, 1, std::vector<double>{std::numeric_limits<double>::infinity()}),
               std::invalid_argument);
}

}  // namespace
