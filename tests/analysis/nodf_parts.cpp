// NODF's two parts (among customers, among suppliers) and the degree
// spreads that `measure` reports beside them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/nodf.hpp"

namespace {

using vandrel::analysis::EdgeList;
using vandrel::analysis::nodf_parts;
using vandrel::test::from_rows;
using vandrel::test::random_network;

// The same network with customers and suppliers swapped.
EdgeList transposed(const EdgeList& e) {
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  for (std::int32_t i = 1; i <= e.P; ++i)
    for (const std::int32_t s : e.view().partners_of(i)) links.emplace_back(s - e.P, e.A + i);
  return vandrel::analysis::make_edge_list(e.A, e.P, links);
}

TEST(NodfParts, HandComputedMatrices) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::int32_t columns;
    std::optional<double> nodf, rows_part, columns_part;
  } cases[] = {
      // Row pairs: (1,2) 100, (1,3) 1 of 2 shared = 50, (2,3) tie 0 -> 150 / 3.
      // Column pairs: only (c3, c4) scores, 100 -> 100 / 6. Whole: 250 / 9.
      {"uneven", {"1110", "1100", "0011"}, 4, 250.0 / 9.0, 50.0, 100.0 / 6.0},
      {"staircase", {"1111", "1110", "1100", "1000"}, 4, 100.0, 100.0, 100.0},
      // One customer: no customer pairs, so the part is undefined, while the
      // suppliers' 1..3 all tie at degree 1.
      {"one row", {"111"}, 3, 0.0, std::nullopt, 0.0},
      // An unlinked customer still adds its pairs: (1,2) 100, (1,3) and (2,3) 0.
      {"empty row", {"11", "10", "00"}, 2, 200.0 / 4.0, 100.0 / 3.0, 100.0},
      {"no pairs", {"1"}, 1, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeList e = from_rows(c.rows, c.columns);
    const auto parts = nodf_parts(e.view());
    EXPECT_EQ(parts.nodf, c.nodf);
    EXPECT_EQ(parts.rows, c.rows_part);
    EXPECT_EQ(parts.columns, c.columns_part);
    EXPECT_EQ(parts.nodf, vandrel::analysis::nodf(e.view()));

    const auto m = vandrel::analysis::measure(e.view());
    EXPECT_EQ(m.nodf, parts.nodf);
    EXPECT_EQ(m.nodf_rows, parts.rows);
    EXPECT_EQ(m.nodf_columns, parts.columns);
  }
}

TEST(NodfParts, SidesSwapWithTheMatrixAndWeighTheWholeByTheirPairs) {
  std::uint32_t seed = 7;
  for (const auto& [P, A, links] : {std::tuple{30, 12, 150}, std::tuple{8, 90, 300}, std::tuple{200, 200, 4000}})
    for (int rep = 0; rep < 4; ++rep) {
      const EdgeList e = random_network(++seed, P, A, links, 0.8);
      const auto parts = nodf_parts(e.view());
      const auto swapped = nodf_parts(transposed(e).view());
      ASSERT_TRUE(parts.rows && parts.columns);
      // The sums are the same numbers added in the same order either way.
      EXPECT_EQ(parts.rows, swapped.columns) << seed;
      EXPECT_EQ(parts.columns, swapped.rows) << seed;
      const double row_pairs = P * (P - 1) / 2.0, column_pairs = A * (A - 1) / 2.0;
      EXPECT_NEAR(*parts.nodf, (*parts.rows * row_pairs + *parts.columns * column_pairs) / (row_pairs + column_pairs),
                  1e-9 * *parts.nodf);
    }
}

// Two-pass standard deviation over all nodes, unlinked ones included.
double literal_sd(const std::vector<double>& degrees) {
  double mean = 0;
  for (const double d : degrees) mean += d;
  mean /= static_cast<double>(degrees.size());
  double squares = 0;
  for (const double d : degrees) squares += (d - mean) * (d - mean);
  return std::sqrt(squares / static_cast<double>(degrees.size()));
}

TEST(DegreeSpread, PopulationStandardDeviationOverAllNodes) {
  std::uint32_t seed = 40;
  for (const auto& [P, A, links] : {std::tuple{1, 1, 4}, std::tuple{25, 5, 100}, std::tuple{300, 1000, 2500}})
    for (int rep = 0; rep < 3; ++rep) {
      const EdgeList e = random_network(++seed, P, A, links, 0.6);
      std::vector<double> customer(static_cast<std::size_t>(P)), supplier(static_cast<std::size_t>(A));
      for (std::int32_t i = 1; i <= P; ++i) {
        customer[static_cast<std::size_t>(i - 1)] = static_cast<double>(e.view().partners_of(i).size());
        for (const std::int32_t s : e.view().partners_of(i)) supplier[static_cast<std::size_t>(s - P - 1)] += 1;
      }
      const auto m = vandrel::analysis::measure(e.view());
      ASSERT_TRUE(m.sd_customer_degree && m.sd_supplier_degree);
      EXPECT_NEAR(*m.sd_customer_degree, literal_sd(customer), 1e-12 * (1 + literal_sd(customer)));
      EXPECT_NEAR(*m.sd_supplier_degree, literal_sd(supplier), 1e-12 * (1 + literal_sd(supplier)));
    }
  // Repeats count: customer 1 holds supplier 3 twice, so degrees are 2, 0.
  const auto twice = vandrel::analysis::parse_edge_list_text("P  A\n1   3\n1   3\n", "f", 2);
  EXPECT_EQ(vandrel::analysis::measure(twice.view()).sd_customer_degree, 1.0);
  EXPECT_EQ(vandrel::analysis::measure(twice.view()).sd_supplier_degree, 0.0);
}

}  // namespace
