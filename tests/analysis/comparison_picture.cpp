// The SVG picture of a comparison: well formed, a panel per measure, the
// observed value marked where it lies, bars that add up to the replicates.

#include <gtest/gtest.h>

#include <string>

#include "fixtures.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "xml_check.hpp"

namespace {

using vandrel::analysis::NullComparison;

NullComparison small_comparison(std::int32_t P, std::int32_t A, std::int64_t links, int replicates) {
  NullComparison c(vandrel::analysis::measure(vandrel::test::from_rows({"1110", "1100", "0011"}).view()));
  for (int r = 1; r <= replicates; ++r)
    c.add(vandrel::analysis::measure(
        vandrel::test::random_network(static_cast<std::uint32_t>(r), P, A, links, 1.0).view()));
  return c;
}

// The bar heights of one panel are not recoverable from the text, but
// their number is: count the <rect> elements inside the bar group.
std::vector<std::string> bar_groups(const std::string& svg) {
  std::vector<std::string> groups;
  const std::string open = "<g fill=\"#9db9d8\"";
  for (auto at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1))
    groups.push_back(svg.substr(at, svg.find("</g>", at) - at));
  return groups;
}

TEST(ComparisonPicture, OnePanelPerMeasureWithTheObservedValueMarked) {
  const auto c = small_comparison(3, 4, 7, 200);
  const std::string svg = vandrel::analysis::comparison_svg(c, "Null model for <web> & co: P = 3, A = 4, N = 200");
  EXPECT_EQ(vandrel::test::xml_problem(svg), "");
  EXPECT_NE(svg.find("Null model for &lt;web&gt; &amp; co"), std::string::npos);
  const auto measures = vandrel::analysis::compared_measures();
  for (const auto& m : measures)
    EXPECT_NE(svg.find(">" + std::string(m.name) + "</tspan>"), std::string::npos) << m.name;
  // Every measure is defined here, so every panel has bars and a red line.
  EXPECT_EQ(bar_groups(svg).size(), measures.size());
  std::size_t red_lines = 0;
  for (auto at = svg.find("stroke=\"#c0392b\""); at != std::string::npos; at = svg.find("stroke=\"#c0392b\"", at + 1))
    ++red_lines;
  EXPECT_EQ(red_lines, measures.size());
  EXPECT_NE(svg.find(">observed 7</text>"), std::string::npos);  // links

  // `links` is 7 in every replicate and observed: a single bar.
  for (std::size_t k = 0; k < measures.size(); ++k)
    if (measures[k].name == "links") {
      const auto group = bar_groups(svg)[k];
      EXPECT_EQ(std::count(group.begin(), group.end(), '<'), 2) << group;  // the <g> and one <rect>
    }
}

TEST(ComparisonPicture, UndefinedMeasuresAndNoReplicates) {
  // One customer: NODF among customers is undefined everywhere; in the
  // observed network alone against a null of two customers.
  NullComparison c(vandrel::analysis::measure(vandrel::test::from_rows({"11"}).view()));
  c.add(vandrel::analysis::measure(vandrel::test::from_rows({"10"}).view()));
  NullComparison wider(vandrel::analysis::measure(vandrel::test::from_rows({"11"}).view()));
  wider.add(vandrel::analysis::measure(vandrel::test::from_rows({"10", "11"}).view()));
  const std::string svg = vandrel::analysis::comparison_svg(c, "one row");
  EXPECT_EQ(vandrel::test::xml_problem(svg), "");
  EXPECT_NE(svg.find("undefined at these sizes"), std::string::npos);
  EXPECT_NE(vandrel::analysis::comparison_svg(wider, "wider").find("observed: undefined"), std::string::npos);

  const NullComparison empty(vandrel::analysis::measure(vandrel::test::from_rows({"11", "01"}).view()));
  const std::string none = vandrel::analysis::comparison_svg(empty, "nothing yet");
  EXPECT_EQ(vandrel::test::xml_problem(none), "");
  EXPECT_EQ(bar_groups(none).size(), 0u);
}

}  // namespace
