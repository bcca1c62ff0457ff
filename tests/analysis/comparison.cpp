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
