// The statistics of an observed value against null values.

#include "vandrel/analysis/comparison.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"

namespace {

using vandrel::analysis::null_statistics;
using vandrel::analysis::quantile;

std::vector<std::optional<double>> values(std::initializer_list<double> list) {
  return {list.begin(), list.end()};
}

TEST(NullStatistics, HandComputedTable) {
  // Null 1..5 (given out of order), observed 4: two values at or above,
  // four at or below.
  const auto null = values({5, 1, 4, 2, 3});
  const auto s = null_statistics(4.0, null);
  EXPECT_EQ(s.replicates, 5);
  EXPECT_EQ(s.mean, 3.0);
  EXPECT_EQ(s.sd, std::sqrt(10.0 / 4.0));
  EXPECT_EQ(s.z, 1.0 / std::sqrt(2.5));
  EXPECT_EQ(s.at_or_above, 3.0 / 6.0);
  EXPECT_EQ(s.at_or_below, 5.0 / 6.0);
  EXPECT_EQ(s.p_two_sided, 5.0 / 6.0);
  // h = 1 + 4 p: 1.1, 3, 4.9.
  EXPECT_EQ(s.q025, 0.9 * 1.0 + (1.1 - 1.0) * 2.0);
  EXPECT_EQ(s.q50, 3.0);
  EXPECT_EQ(s.q975, (1.0 - (4.9 - 4.0)) * 4.0 + (4.9 - 4.0) * 5.0);

  // Beyond every null value: the smallest p the replicates allow.
  const auto far = null_statistics(9.0, null);
  EXPECT_EQ(far.at_or_above, 1.0 / 6.0);
  EXPECT_EQ(far.at_or_below, 1.0);
  EXPECT_EQ(far.p_two_sided, 2.0 * 0 / 6.0 + 1.0 / 6.0);
}

TEST(NullStatistics, DegenerateNulls) {
  // A constant null: no z, but the ranks still say where it lies. Both
  // shares are 1 when observed equals the null, so p caps at 1.
  const auto flat = null_statistics(7.0, values({7, 7, 7}));
  EXPECT_EQ(flat.sd, 0.0);
  EXPECT_FALSE(flat.z.has_value());
  EXPECT_EQ(flat.p_two_sided, 1.0);
  EXPECT_EQ(flat.q025, 7.0);

  const auto one = null_statistics(2.0, values({3}));
  EXPECT_EQ(one.mean, 3.0);
  EXPECT_FALSE(one.sd.has_value());
  EXPECT_FALSE(one.z.has_value());
  EXPECT_EQ(one.q975, 3.0);

  // Replicates where the measure is undefined are left out of N.
  const std::vector<std::optional<double>> gaps = {1.0, std::nullopt, 3.0};
  const auto g = null_statistics(std::nullopt, gaps);
  EXPECT_EQ(g.replicates, 2);
  EXPECT_EQ(g.mean, 2.0);
  EXPECT_FALSE(g.observed || g.z || g.at_or_above || g.p_two_sided);

  const auto none = null_statistics(1.0, {});
  EXPECT_EQ(none.replicates, 0);
  EXPECT_FALSE(none.mean || none.q50 || none.p_two_sided);
}

// p of each alternative is one of the three rank p-values: on 1..5,
// observed 4 lies at or above 2 values and at or below 4; observed 1 at or
// above all 5 and at or below 1.
TEST(NullStatistics, AlternativeTakesOneSide) {
  using vandrel::analysis::Alternative;
  const auto null = values({5, 1, 4, 2, 3});
  const struct {
    double observed;
    Alternative side;
    double p;
  } cases[] = {
      {4, Alternative::greater, 3.0 / 6}, {4, Alternative::less, 5.0 / 6}, {4, Alternative::two_sided, 5.0 / 6},
      {1, Alternative::greater, 1.0},     {1, Alternative::less, 2.0 / 6}, {1, Alternative::two_sided, 3.0 / 6},
      {9, Alternative::greater, 1.0 / 6}, {9, Alternative::less, 1.0},     {9, Alternative::two_sided, 1.0 / 6},
  };
  for (const auto& c : cases) {
    const auto s = null_statistics(c.observed, null);
    EXPECT_EQ(vandrel::analysis::p_value(s, c.side), c.p) << c.observed << " " << alternative_name(c.side);
    EXPECT_EQ(vandrel::analysis::parse_alternative(alternative_name(c.side)), c.side);
  }
  EXPECT_FALSE(vandrel::analysis::parse_alternative("two.sided").has_value());
  EXPECT_FALSE(vandrel::analysis::p_value(null_statistics(std::nullopt, null), Alternative::greater).has_value());
}

// A null that holds a measure fixed at a fraction: the mean is that
// value, not the rounding of N additions (0.1 + 0.1 + 0.1 is not 0.3), so
// sd is 0 and there is no z.
TEST(NullStatistics, FixedFractionHasNoSpread) {
  const auto s = null_statistics(0.1, values({0.1, 0.1, 0.1}));
  EXPECT_EQ(s.mean, 0.1);
  EXPECT_EQ(s.sd, 0.0);
  EXPECT_FALSE(s.z.has_value());
  EXPECT_EQ(s.q50, 0.1);
}

// Columns of one's own: the table follows the names and values given, and
// a replicate of another width is refused.
TEST(NullComparison, NamedColumnsAndTheirValues) {
  vandrel::analysis::NullComparison c({"a", "b,c"}, {1.0, std::nullopt});
  const std::vector<std::optional<double>> r1 = {2.0, 5.0}, r2 = {0.0, std::nullopt}, wide = {1.0, 2.0, 3.0};
  c.add(r1);
  c.add(r2);
  EXPECT_THROW(c.add(wide), std::invalid_argument);
  EXPECT_EQ(c.replicates(), 2);
  const auto t = c.table();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].mean, 1.0);
  EXPECT_EQ(t[0].p_two_sided, 1.0);  // min(1, (2 * 1 + 1) / 3)
  EXPECT_EQ(t[1].replicates, 1);
  EXPECT_FALSE(t[1].observed.has_value());
  EXPECT_EQ(vandrel::analysis::comparison_csv(c),
            std::string("measure,observed,replicates,null_mean,null_sd,z,at_or_above,at_or_below,p_two_sided,q2.5,q50,q97.5\n") +
            "a,1,2,1,1.4142135623730951,0,0.6666666666666666,0.6666666666666666,1," +
                vandrel::analysis::real_text(*t[0].q025) + ",1," + vandrel::analysis::real_text(*t[0].q975) + "\n" +
            "\"b,c\",,1,5,,,,,,5,5,5\n");
  const vandrel::analysis::NamedComparison named[] = {{"r00", &c}};
  EXPECT_EQ(vandrel::analysis::null_values_csv(named), "null_model,replicate,a,\"b,c\"\nr00,1,2,5\nr00,2,0,\n");
  EXPECT_THROW(vandrel::analysis::NullComparison({"a"}, {}), std::invalid_argument);
}

TEST(NullStatistics, QuantilesInterpolateBetweenOrderStatistics) {
  const std::vector<double> sorted = {10, 20, 40, 80};
  const struct {
    double p, expected;
  } cases[] = {{0.0, 10}, {1.0, 80}, {0.5, 30}, {1.0 / 3.0, 20}, {0.9, (1 - 0.7) * 40 + 0.7 * 80}};
  for (const auto& c : cases) {
    const double h = 1.0 + 3.0 * c.p - std::floor(1.0 + 3.0 * c.p);
    EXPECT_NEAR(*quantile(sorted, c.p), c.expected, 1e-12) << c.p << " h " << h;
  }
  EXPECT_FALSE(quantile({}, 0.5).has_value());
}

TEST(NullComparison, TableFollowsTheMeasuresAndTheCsvSaysTheSame) {
  const auto observed = vandrel::test::from_rows({"1110", "1100", "0011"});
  vandrel::analysis::NullComparison comparison(vandrel::analysis::measure(observed.view()));
  for (std::uint32_t seed = 1; seed <= 20; ++seed)
    comparison.add(vandrel::analysis::measure(vandrel::test::random_network(seed, 3, 4, 7, 1.0).view()));
  ASSERT_EQ(comparison.replicates(), 20);
  const auto measures = vandrel::analysis::compared_measures();
  const auto table = comparison.table();
  ASSERT_EQ(table.size(), measures.size());

  std::string expected_csv =
      "measure,observed,replicates,null_mean,null_sd,z,at_or_above,at_or_below,p_two_sided,q2.5,q50,q97.5\n";
  for (std::size_t k = 0; k < measures.size(); ++k) {
    const auto direct = null_statistics(measures[k].value(comparison.observed()), comparison.values(k));
    EXPECT_EQ(table[k].mean, direct.mean) << measures[k].name;
    EXPECT_EQ(table[k].p_two_sided, direct.p_two_sided) << measures[k].name;
    std::string line(measures[k].name);
    for (const auto& v : {direct.observed})
      line += "," + (v ? vandrel::analysis::real_text(*v) : "");
    line += "," + std::to_string(direct.replicates);
    for (const auto& v : {direct.mean, direct.sd, direct.z, direct.at_or_above, direct.at_or_below,
                          direct.p_two_sided, direct.q025, direct.q50, direct.q975})
      line += "," + (v ? vandrel::analysis::real_text(*v) : "");
    expected_csv += line + "\n";
  }
  EXPECT_EQ(vandrel::analysis::comparison_csv(comparison), expected_csv);

  // The observed column by hand: 7 links, NODF 250 / 9 (see nodf_parts).
  const auto at = [&](std::string_view name) {
    for (std::size_t k = 0; k < measures.size(); ++k)
      if (measures[k].name == name) return table[k];
    ADD_FAILURE() << name;
    return table[0];
  };
  EXPECT_EQ(at("links").observed, 7.0);
  EXPECT_EQ(at("nodf").observed, 250.0 / 9.0);
  EXPECT_EQ(at("nodf_rows").observed, 50.0);
  EXPECT_EQ(at("max_supplier_degree").observed, 2.0);
  EXPECT_EQ(at("links").mean, 7.0);  // every replicate has exactly 7 link lines
}

}  // namespace
