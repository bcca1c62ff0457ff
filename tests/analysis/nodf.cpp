#include "vandrel/analysis/nodf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "fixtures.hpp"

namespace {

using vandrel::analysis::EdgeList;
using vandrel::analysis::nodf;
using vandrel::test::from_rows;
using vandrel::test::random_network;

// The definition read literally: binary matrix, rows and columns sorted by
// decreasing degree, every ordered pair scored on its own.
double reference_nodf(const EdgeList& e) {
  const auto P = static_cast<std::size_t>(e.P);
  const auto A = static_cast<std::size_t>(e.A);
  std::vector<std::vector<bool>> m(P, std::vector<bool>(A, false));
  for (std::size_t i = 0; i < P; ++i)
    for (auto k = e.offsets[i]; k < e.offsets[i + 1]; ++k)
      m[i][static_cast<std::size_t>(e.partners[static_cast<std::size_t>(k)] - e.P - 1)] = true;
  const auto half = [](const std::vector<std::vector<bool>>& lines) {
    std::vector<std::size_t> degree(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i)
      degree[i] = static_cast<std::size_t>(std::count(lines[i].begin(), lines[i].end(), true));
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return degree[a] > degree[b]; });
    double sum = 0.0;
    for (std::size_t a = 0; a < order.size(); ++a)
      for (std::size_t b = a + 1; b < order.size(); ++b) {
        const auto i = order[a], j = order[b];
        if (degree[j] >= degree[i] || degree[j] == 0) continue;
        std::size_t shared = 0;
        for (std::size_t c = 0; c < lines[i].size(); ++c)
          if (lines[i][c] && lines[j][c]) ++shared;
        sum += 100.0 * static_cast<double>(shared) / static_cast<double>(degree[j]);
      }
    return sum;
  };
  std::vector<std::vector<bool>> t(A, std::vector<bool>(P, false));
  for (std::size_t i = 0; i < P; ++i)
    for (std::size_t c = 0; c < A; ++c) t[c][i] = m[i][c];
  const double pairs = static_cast<double>(P * (P - 1) / 2 + A * (A - 1) / 2);
  return (half(m) + half(t)) / pairs;
}

struct HandCase {
  const char* name;
  std::vector<std::string> rows;
  std::int32_t columns;
  double expected;
};

// Values worked out by hand from the definition.
const HandCase kHandCases[] = {
    // Every pair nested and of different degree, in both directions.
    {"staircase", {"1111", "1110", "1100", "1000"}, -1, 100.0},
    // Rows given out of order: sorting by degree must restore the staircase.
    {"staircase shuffled", {"1100", "1111", "1000", "1110"}, -1, 100.0},
    // No overlaps, and all degrees tie anyway.
    {"identity", {"100", "010", "001"}, -1, 0.0},
    // All rows and all columns tie: every pair scores 0.
    {"full", {"1111", "1111", "1111"}, -1, 0.0},
    // Rows 4,3,2,2 and columns 3,3,2,2,1 (a b c d e = 3 3 2 1 2).
    // Row pairs: (1,2) 2/3, (1,3) 2/2, (1,4) 1/2, (2,3) 1/2, (2,4) 2/2,
    // (3,4) tie: 100 * (2/3 + 1 + 1/2 + 1/2 + 1) = 1100/3.
    // Column pairs: (a,b) tie, (a,c) 2/2, (a,e) 1/2, (a,d) 1/1, (b,c) 1/2,
    // (b,e) 2/2, (b,d) 1/1, (c,e) tie, (c,d) 1/1, (e,d) 0: 600.
    // 16 pairs: (1100/3 + 600) / 16 = 2900/48.
    {"worked example with ties", {"11110", "11001", "10100", "01001"}, -1, 2900.0 / 48.0},
    // The staircase with a fifth, empty customer and an empty sixth
    // supplier: the unlinked nodes add pairs but no score,
    // (600 + 600) / (10 + 15).
    {"unlinked nodes count", {"11110", "11100", "11000", "10000", "00000"}, 6, 1200.0 / 25.0},
    // One row: only column pairs. Columns 1,1,0: tie and empty score 0.
    {"single row", {"110"}, -1, 0.0},
    // One column: rows 1,1,0 tie; the empty row scores 0.
    {"single column", {"1", "1", "0"}, -1, 0.0},
};

TEST(Nodf, HandWorkedMatrices) {
  for (const auto& c : kHandCases) {
    SCOPED_TRACE(c.name);
    const EdgeList e = from_rows(c.rows, c.columns);
    const auto value = nodf(e.view());
    ASSERT_TRUE(value.has_value());
    EXPECT_DOUBLE_EQ(*value, c.expected);
  }
}

TEST(Nodf, RepeatedLinksCountOnce) {
  // The staircase again, with every link of the first two customers
  // written twice and in a different order.
  const std::int32_t P = 4;
  std::vector<std::pair<std::int32_t, std::int32_t>> links = {
      {1, 8}, {1, 5}, {1, 6}, {1, 7}, {1, 5}, {1, 8}, {2, 7}, {2, 5}, {2, 6}, {2, 6}, {3, 5}, {3, 6}, {4, 5}};
  const EdgeList e = vandrel::analysis::make_edge_list(P, 4, links);
  ASSERT_TRUE(nodf(e.view()).has_value());
  EXPECT_DOUBLE_EQ(*nodf(e.view()), 100.0);
}

TEST(Nodf, UndefinedWithoutPairs) {
  for (const auto& rows : std::vector<std::vector<std::string>>{{}, {"1"}, {"0"}}) {
    const EdgeList e = from_rows(rows, rows.empty() ? 0 : 1);
    EXPECT_FALSE(nodf(e.view()).has_value()) << e.P << " x " << e.A;
  }
  // Empty matrix with pairs: defined and 0.
  const EdgeList blank = from_rows({"00", "00"});
  EXPECT_EQ(nodf(blank.view()), 0.0);
}

// Relabels customers and suppliers by random permutations and shuffles
// the link order, keeping the same matrix up to row and column order.
EdgeList relabel(const EdgeList& e, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::int32_t> rows(static_cast<std::size_t>(e.P)), columns(static_cast<std::size_t>(e.A));
  std::iota(rows.begin(), rows.end(), 1);
  std::iota(columns.begin(), columns.end(), e.P + 1);
  std::shuffle(rows.begin(), rows.end(), gen);
  std::shuffle(columns.begin(), columns.end(), gen);
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  for (std::int32_t i = 1; i <= e.P; ++i)
    for (const std::int32_t s : e.view().partners_of(i))
      links.emplace_back(rows[static_cast<std::size_t>(i - 1)],
                         columns[static_cast<std::size_t>(s - e.P - 1)]);
  std::shuffle(links.begin(), links.end(), gen);
  return vandrel::analysis::make_edge_list(e.P, e.A, links);
}

TEST(Nodf, SameValueForAnyOrderOfTiedRowsAndColumns) {
  // Many equal degrees, so the sort meets many ties, plus the hand example.
  const std::vector<EdgeList> networks = {
      from_rows({"11110", "11001", "10100", "01001"}),
      from_rows({"1100", "0110", "0011", "1001", "1000", "0100"}),
      random_network(7, 60, 40, 300),
      random_network(8, 200, 30, 2000, 0.5),
  };
  for (std::size_t n = 0; n < networks.size(); ++n) {
    const auto base = nodf(networks[n].view());
    ASSERT_TRUE(base.has_value());
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      const EdgeList shuffled = relabel(networks[n], seed);
      // Bit for bit, not merely close: a summary must not change when a
      // file lists its nodes in another order.
      EXPECT_EQ(nodf(shuffled.view()), base) << "network " << n << " seed " << seed;
    }
  }
}

TEST(Nodf, AgreesWithTheDefinitionOnRandomMatrices) {
  struct Shape {
    std::int32_t P, A;
    std::int64_t links;
    double fill;
  };
  const Shape shapes[] = {
      {2, 2, 3, 1.0},     {5, 3, 8, 0.9},      {30, 30, 200, 0.8}, {50, 10, 400, 0.7},
      {10, 70, 150, 1.0}, {80, 80, 3000, 0.9}, {100, 40, 60, 0.5}, {64, 65, 1500, 1.0},
  };
  std::uint32_t seed = 100;
  for (const auto& s : shapes)
    for (int rep = 0; rep < 5; ++rep) {
      const EdgeList e = random_network(++seed, s.P, s.A, s.links, s.fill);
      const auto value = nodf(e.view());
      ASSERT_TRUE(value.has_value());
      const double expected = reference_nodf(e);
      EXPECT_NEAR(*value, expected, 1e-9 * std::max(1.0, expected))
          << s.P << " x " << s.A << " seed " << seed;
      EXPECT_GE(*value, 0.0);
      EXPECT_LE(*value, 100.0);
    }
}

}  // namespace
