// The measure list of every face: the default gives the summary's columns
// byte for byte, the names parse to their columns or are refused with the
// list, the values are the indices' own, and the weighted measures read
// counts and nothing else.

#include "vandrel/analysis/measure_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"
#include "vandrel/files/observed.hpp"

namespace {

using namespace vandrel::analysis;
using vandrel::test::from_rows;
using vandrel::test::random_network;

// Joins the column names with commas and marks whole columns with "#", so one string comparison
// checks names, order and the whole flag together: "sizes" gives "P#,A#".
std::string names_of(const MeasureSet& set) {
  std::string out;
  for (const OutputColumn& c : set.columns()) out += (out.empty() ? "" : ",") + c.name + (c.whole ? "#" : "");
  return out;
}

// Returns the message of the refusal, or "" when the list is accepted, which then fails the
// comparison with the expected text. An exception of another type is not caught here and fails the
// test by itself.
std::string error_of(std::string_view list) {
  try {
    MeasureSet::parse(list);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// Webs of every shape the summary meets: empty sides, no links, repeats,
// a single row or column, and grown-like ones of several sizes.
std::vector<EdgeList> webs() {
  std::vector<EdgeList> out;
  using Links = std::vector<std::pair<std::int32_t, std::int32_t>>;
  out.push_back(make_edge_list(0, 0, Links{}));
  out.push_back(make_edge_list(0, 4, Links{}));
  out.push_back(make_edge_list(3, 0, Links{}));
  out.push_back(make_edge_list(3, 4, Links{}));
  // With one row the columns are numbered from 2, so these are three links over two distinct
  // pairs, (1, 2) being repeated.
  out.push_back(make_edge_list(1, 3, Links{{1, 2}, {1, 2}, {1, 4}}));
  out.push_back(from_rows({"1", "1", "0"}));
  out.push_back(from_rows({"1110", "1100", "1000", "0000"}));
  // The seed goes up with each web, so the nine random networks differ from one another but are
  // the same in every run.
  std::uint32_t seed = 1;
  for (const auto& [P, A, L] : std::vector<std::tuple<int, int, int>>{{5, 7, 20}, {40, 30, 300}, {200, 150, 3000}})
    for (int k = 0; k < 3; ++k) out.push_back(random_network(seed++, P, A, L, k == 2 ? 0.5 : 0.9));
  return out;
}

TEST(MeasureSet, DefaultIsTheSummaryByteForByte) {
  const MeasureSet set = MeasureSet::summary_default();
  EXPECT_EQ(set.csv_header("file"), csv_header("file"));
  EXPECT_EQ(set.csv_header("replicate"), csv_header("replicate"));
  EXPECT_EQ(MeasureSet::parse("default"), set);
  EXPECT_FALSE(set.needs_counts());
  RunColumns run;
  // In binary 0.1 + 0.2 is 0.30000000000000004 and not 0.3, so a row that wrote fewer digits than
  // the other would show.
  run.new_supplier_share = 0.1 + 0.2;
  run.capped_customers = 3;
  for (const EdgeList& e : webs()) {
    const NetworkView view = e.view();
    // The comma in the label makes the comparison cover how a label is escaped, which a plain name
    // would leave untested.
    EXPECT_EQ(set.csv_row("a,b", set.evaluate({view})), csv_row("a,b", measure(view)));
    // The default set needs no counts, so a null pointer stands in their place while the run's
    // growth columns are passed after it.
    EXPECT_EQ(set.csv_row("7", set.evaluate({view, nullptr, &run})), csv_row("7", measure(view), run));
  }
}

TEST(MeasureSet, CompareDefaultIsTheComparedMeasures) {
  std::string expected;
  for (const MeasureColumn& m : compared_measures()) expected += (expected.empty() ? "" : ",") + std::string(m.name);
  std::string got;
  const MeasureSet set = MeasureSet::compare_default();
  // Names and order alone are compared here, so a changed whole flag would not fail this test.
  for (const OutputColumn& c : set.columns()) got += (got.empty() ? "" : ",") + c.name;
  EXPECT_EQ(got, expected);
}

TEST(MeasureSet, NamesGiveTheirColumnsInListOrder) {
  const struct {
    const char* list;
    const char* columns;  // "#" marks a whole column
  } cases[] = {
      {"nodf", "nodf,nodf_rows,nodf_columns"},
      {" temperature , nodf_rows", "temperature,nodf_rows"},
      {"sizes,checkerboards,discrepancy", "P#,A#,checkerboards#,c_score,discrepancy#"},
      {"modularity,wmodularity", "modularity,modules#,wmodularity,wmodules#"},
      {"wnodf,h2prime,dprime", "wnodf,wnodf_rows,wnodf_columns,h2prime,dprime_customers,dprime_suppliers"},
      {"spectral_radius,growth,links", "spectral_radius,new_supplier_share,capped_customers#,links#,distinct_pairs#,"
                                        "repeated_links#"},
      {"degrees,linked,connectance", "mean_customer_degree,max_customer_degree#,sd_customer_degree,"
                                     "mean_supplier_degree,max_supplier_degree#,sd_supplier_degree,linked_customers#,"
                                     "linked_suppliers#,connectance"},
      // A column named twice is written where it first came.
      {"nodf_columns,nodf,c_score,checkerboards", "nodf_columns,nodf,nodf_rows,c_score,checkerboards#"},
      {"temperature,default", "temperature,P#,A#,links#,distinct_pairs#,repeated_links#,linked_customers#,"
                              "linked_suppliers#,connectance,mean_customer_degree,max_customer_degree#,"
                              "mean_supplier_degree,max_supplier_degree#,nodf,new_supplier_share,capped_customers#,"
                              "nodf_rows,nodf_columns,sd_customer_degree,sd_supplier_degree"},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(MeasureSet::parse(c.list)), c.columns) << c.list;
  // The names come back in list order. The binary modularity is left out, and dprime_customers
  // adds nothing because its measure, dprime, is already there.
  EXPECT_EQ(MeasureSet::parse("dprime,wnodf,modularity,dprime_customers").weighted_measures(),
            (std::vector<std::string>{"dprime", "wnodf"}));
}

TEST(MeasureSet, UnknownAndEmptyNamesAreRefusedWithTheList) {
  // Written out by hand so that a renamed, added or reordered measure fails here; the loop at the
  // end of the test holds measure_names() to the same text.
  const std::string list = "default, sizes, links, linked, connectance, degrees, nodf, growth, temperature, "
                           "checkerboards, discrepancy, spectral_radius, modularity, wnodf, h2prime, dprime, "
                           "wmodularity";
  EXPECT_EQ(error_of("nodf,tempreature"),
            "measures: \"tempreature\" is not a measure; the measures are " + list + ", or any one column of them");
  // Names are case sensitive: NODF is refused although nodf is a measure.
  EXPECT_EQ(error_of("NODF"), "measures: \"NODF\" is not a measure; the measures are " + list +
                                  ", or any one column of them");
  EXPECT_EQ(error_of("nodf,,modularity"), "measures: an empty name in \"nodf,,modularity\"; the measures are " + list);
  EXPECT_EQ(error_of("nodf,"), "measures: an empty name in \"nodf,\"; the measures are " + list);
  // A list of blanks alone counts as empty and gets its own message, not the one for an empty name
  // between commas.
  EXPECT_EQ(error_of(" "), "measures: the list is empty; the measures are " + list);
  std::string joined;
  for (const std::string_view n : measure_names()) joined += (joined.empty() ? "" : ", ") + std::string(n);
  EXPECT_EQ(joined, list);
}

// Every column is the index's own value on the web, bit for bit.
TEST(MeasureSet, ValuesAreTheIndicesOwn) {
  // The order of this list fixes the indices used below. Measures with several columns shift those
  // after them: checkerboards takes v[1] and v[2], so discrepancy is v[3], and wnodf takes v[7] to
  // v[9]. A name added in the middle moves every later index.
  const MeasureSet set = MeasureSet::parse(
      "temperature,checkerboards,discrepancy,spectral_radius,modularity,wnodf,h2prime,dprime,wmodularity");
  for (const EdgeList& e : webs()) {
    const NetworkView view = e.view();
    const CountWeb counts = count_web(view);
    const auto v = set.evaluate({view, &counts});
    ASSERT_EQ(v.size(), set.columns().size());
    const auto t = nestedness_temperature(view);
    // Both sides are optionals, so an undefined index must be empty in the set as well; a zero in
    // its place would fail.
    EXPECT_EQ(v[0], t ? std::optional{t->temperature} : std::nullopt);
    const Checkerboards c = checkerboards(view);
    EXPECT_EQ(v[1], static_cast<double>(c.units));
    EXPECT_EQ(v[2], c.c_score);
    EXPECT_EQ(v[3], static_cast<double>(discrepancy(view).discrepancy));
    EXPECT_EQ(v[4], spectral_radius(view));
    // The comparison is exact, so modularity has to be called with arguments that give the same
    // result as the set's own call.
    const Modularity m = modularity(view, {1, 0});
    // Without links the set leaves the modularity empty whatever m.q holds, while the number of
    // modules is still compared as it is.
    EXPECT_EQ(v[5], view.links() > 0 ? std::optional{m.q} : std::nullopt);
    EXPECT_EQ(v[6], m.modules);
    const NodfParts w = weighted_nodf(counts);
    EXPECT_EQ(v[7], w.nodf);
    EXPECT_EQ(v[8], w.rows);
    EXPECT_EQ(v[9], w.columns);
    const auto h = h2_specialisation(counts);
    EXPECT_EQ(v[10], h ? h->h2_prime : std::nullopt);
    const DPrime d = d_prime(counts);
    EXPECT_EQ(v[11], d.rows.mean_d_prime);
    EXPECT_EQ(v[12], d.columns.mean_d_prime);
    const Modularity wm = modularity(counts, {1, 0});
    EXPECT_EQ(v[13], view.links() > 0 ? std::optional{wm.q} : std::nullopt);
    EXPECT_EQ(v[14], wm.modules);
  }
}

// The weighted measures read the counts handed in, not the links: the same
// links with other counts give other values, and no counts is refused.
TEST(MeasureSet, WeightedMeasuresReadTheCounts) {
  const EdgeList e = from_rows({"111", "110", "100"});
  const MeasureSet set = MeasureSet::parse("nodf,wnodf");
  const CountWeb ones = count_web(e.view());
  // Non-zero in the same cells as the links above, and symmetric, so rows and columns behave
  // alike. Row 1 against row 2 has 3 > 2 and 2 > 1, and row 2 against row 3 has 2 > 1.
  const std::vector<double> cells = {3, 2, 1, 2, 1, 0, 1, 0, 0};
  const CountWeb graded = count_web_from_cells(3, 3, cells);
  const auto a = set.evaluate({e.view(), &ones});
  const auto b = set.evaluate({e.view(), &graded});
  // nodf takes the first three columns, so index 3 is wnodf.
  EXPECT_EQ(a[0], b[0]);  // NODF: the same links
  EXPECT_EQ(a[3], 0.0);   // equal weights decrease nowhere
  EXPECT_EQ(b[3], 100.0);  // every pair decreases in every shared cell
  try {
    // Caught by hand, not with EXPECT_THROW, because the message has to name the measure that
    // lacks its counts.
    set.evaluate({e.view()});
    ADD_FAILURE() << "no counts accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("wnodf needs the web's counts"), std::string::npos) << error.what();
  }
  // Counts of a 2 by 2 web do not fit the 3 by 3 view, and the set refuses them.
  const CountWeb other = count_web_from_cells(2, 2, std::vector<double>{1, 1, 1, 1});
  EXPECT_THROW(set.evaluate({e.view(), &other}), std::invalid_argument);
  EXPECT_NO_THROW(MeasureSet::parse("nodf,temperature").evaluate({e.view()}));
}

TEST(MeasureSet, OnlyAMatrixWithNamesReadWithoutCountsLacksThem) {
  const struct {
    const char* text;
    bool counts_option;
    bool counts;
  } cases[] = {
      {",x,y\na,2,0\nb,1,1\n", false, false},  // a matrix with names: cells as links
      {",x,y\na,2,0\nb,1,1\n", true, true},
      {"a,x\na,x\nb,y\n", false, true},                 // pairs: a repeated line is a count
      {"P  A\n1   3\n1   3\n2   4\n", false, true},    // an edge list
      {",3,4\n1,2,0\n2,1,1\n", false, true},           // vandrel's own matrix holds counts
  };
  for (const auto& c : cases) {
    ReadOptions ro;
    ro.counts = c.counts_option;
    // Only the edge list starts with 'P'. Its ids run on from one side to the other, so the reader
    // is told that 1 and 2 are rows, which leaves 3 and 4 as columns.
    if (c.text[0] == 'P') ro.P = 2;
    const auto path = std::filesystem::path(::testing::TempDir()) / "measure_set_web.csv";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Input opens the path.
    std::ofstream(path, std::ios::binary) << c.text;
    Input input(path.string());
    int networks = 0;
    read_networks(input, ro, [&](ObservedNetwork&& o) {
      ++networks;
      EXPECT_EQ(read_as_counts(o, ro), c.counts) << c.text;
    });
    // The check on counts sits inside the callback; without this one, a file that gave no network
    // would pass unnoticed.
    EXPECT_EQ(networks, 1);
    std::filesystem::remove(path);
  }
  // The message names each weighted measure of the set in list order and ends with the option text
  // handed in by the caller.
  EXPECT_EQ(counts_needed(MeasureSet::parse("wnodf,h2prime"), "--counts"),
            "measures: wnodf, h2prime need the web's counts, and a matrix with names read without them holds one "
            "link for every non-zero cell; read it with --counts");
}

}  // namespace
