/*
 * Checks the network measures and the CSV rows that carry them, mostly against values obtained
 * without the measuring code. Random edge-list texts are parsed, measured and printed, and the
 * printed fields are then compared with counts taken from the text itself; hand-worked networks
 * pin the exact bytes of header and rows. Further tests cover field quoting, the writer that puts
 * rows from several threads back into index order, a supplier count far above the links, and the
 * refusal of views with a bad partner. Customers are numbered 1..P and suppliers P+1..P+A
 * throughout.
 */
#include "vandrel/analysis/measures.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/files/real_number.hpp"

namespace {

using vandrel::analysis::csv_header;
using vandrel::analysis::csv_row;
using vandrel::analysis::measure;
using vandrel::analysis::parse_edge_list_text;

// Starts with one empty field and opens another at each comma, so "x,,0," gives four fields, the
// last one empty. Quotes are not interpreted, so a label that itself holds a comma would be cut in
// two.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',')
      out.emplace_back();
    else if (c != '\n')
      out.back() += c;
  }
  return out;
}

// A length mismatch is reported but does not stop the test, which is why the loop is bounded by
// both lengths.
std::map<std::string, std::string> row_by_column(const std::string& header, const std::string& row) {
  const auto names = split(header), values = split(row);
  EXPECT_EQ(names.size(), values.size());
  std::map<std::string, std::string> out;
  for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) out[names[k]] = values[k];
  return out;
}

// Requires the parse to end exactly at the field's end, so a number followed by other text is
// reported instead of being accepted.
double real(const std::string& field) {
  double v = 0;
  const auto [end, ec] = vandrel::parse_real(field.data(), field.data() + field.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == field.data() + field.size()) << field;
  return v;
}

// An edge-list file as vandrel writes it: customers ascending, repeats
// where a customer draws the same supplier twice.
std::string random_file(std::mt19937& gen, std::int32_t P, std::int32_t A, std::int32_t max_degree) {
  std::string text = "P  A\n";
  // The degree may be 0, which leaves a customer without a line. A must be at least 1, since the
  // supplier range P+1..P+A would otherwise be empty, which the distribution does not allow.
  std::uniform_int_distribution<std::int32_t> degree(0, max_degree), supplier(P + 1, P + A);
  for (std::int32_t i = 1; i <= P; ++i)
    for (std::int32_t k = degree(gen); k > 0; --k)
      text += std::to_string(i) + "   " + std::to_string(supplier(gen)) + "\n";
  return text;
}

TEST(Measures, CsvColumnsMatchTheFileText) {
  // The fixed seed gives the same networks on each run with a given standard library; the
  // distributions may map the draws differently in another one.
  std::mt19937 gen(2024);
  struct Shape {
    std::int32_t P, A, max_degree;
  };
  // Few suppliers force repeats; many customers leave some unlinked.
  for (const Shape s :
       {Shape{1, 1, 5}, Shape{10, 3, 6}, Shape{40, 200, 3}, Shape{300, 50, 8}, Shape{5, 5, 0}})
    for (int rep = 0; rep < 4; ++rep) {
      const std::string text = random_file(gen, s.P, s.A, s.max_degree);
      SCOPED_TRACE(text.substr(0, 200));
      // Everything below is counted from the text alone.
      std::vector<std::string> lines;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // Skips the header line. Two lines are equal as text exactly when they name the same pair,
      // because every link is written in one format.
      const std::set<std::string> distinct(lines.begin() + 1, lines.end());
      std::map<std::string, std::int64_t> customer_lines, supplier_lines;
      for (std::size_t k = 1; k < lines.size(); ++k) {
        // For "12   305" the gap is found at 2, giving customer "12" and, from position 5,
        // supplier "305".
        const auto gap = lines[k].find("   ");
        ++customer_lines[lines[k].substr(0, gap)];
        ++supplier_lines[lines[k].substr(gap + 3)];
      }
      // Gives 0 for an empty map, the maximum degree expected of a file without links.
      const auto max_count = [](const std::map<std::string, std::int64_t>& m) {
        std::int64_t top = 0;
        for (const auto& [k, n] : m) top = std::max(top, n);
        return top;
      };

      const auto e = parse_edge_list_text(text, "f", s.P, s.A);
      const auto row = row_by_column(csv_header("replicate"), csv_row("1", measure(e.view())));
      const auto links = static_cast<std::int64_t>(lines.size()) - 1;
      EXPECT_EQ(row.at("replicate"), "1");
      EXPECT_EQ(row.at("P"), std::to_string(s.P));
      EXPECT_EQ(row.at("A"), std::to_string(s.A));
      EXPECT_EQ(row.at("links"), std::to_string(links));
      EXPECT_EQ(row.at("distinct_pairs"), std::to_string(distinct.size()));
      EXPECT_EQ(row.at("repeated_links"), std::to_string(links - static_cast<std::int64_t>(distinct.size())));
      EXPECT_EQ(row.at("linked_customers"), std::to_string(customer_lines.size()));
      EXPECT_EQ(row.at("linked_suppliers"), std::to_string(supplier_lines.size()));
      EXPECT_EQ(row.at("max_customer_degree"), std::to_string(max_count(customer_lines)));
      EXPECT_EQ(row.at("max_supplier_degree"), std::to_string(max_count(supplier_lines)));
      // Equality is exact, so the printed number must carry enough digits to read back as the same
      // double. Connectance divides the distinct pairs, whereas the two means below divide the
      // links with repeats.
      EXPECT_EQ(real(row.at("connectance")),
                static_cast<double>(distinct.size()) / (double(s.P) * double(s.A)));
      EXPECT_EQ(real(row.at("mean_customer_degree")), static_cast<double>(links) / s.P);
      EXPECT_EQ(real(row.at("mean_supplier_degree")), static_cast<double>(links) / s.A);
      // Zero only when neither side has two nodes to pair, as in the 1 x 1 shape; the field must
      // then be empty.
      if (s.P * (s.P - 1) + s.A * (s.A - 1) > 0)
        EXPECT_EQ(real(row.at("nodf")), *vandrel::analysis::nodf(e.view()));
      else
        EXPECT_EQ(row.at("nodf"), "");
      // These two come from the optional last argument of csv_row, which was not given here.
      EXPECT_EQ(row.at("new_supplier_share"), "");
      EXPECT_EQ(row.at("capped_customers"), "");
    }
}

// A is not passed and comes out as 3, from suppliers 4 to 6. Connectance is 4 / 9 and both means
// are 5 / 3. Degrees are 3, 1, 1 on either side, so the variance is (16/9 + 4/9 + 4/9) / 3 = 8/9
// and the spread is 0.9428.
TEST(Measures, ExactCsvText) {
  // Customer 1: 4 5 (twice 4), customer 2: 4, customer 3: 6. Rows and
  // columns give NODF (100 + 100) / 6 by hand.
  const auto e = parse_edge_list_text("P  A\n1   4\n1   5\n1   4\n2   4\n3   6\n", "f", 3);
  EXPECT_EQ(csv_header("file"),
            "file,P,A,links,distinct_pairs,repeated_links,linked_customers,linked_suppliers,connectance,"
            "mean_customer_degree,max_customer_degree,mean_supplier_degree,max_supplier_degree,nodf,"
            "new_supplier_share,capped_customers,nodf_rows,nodf_columns,sd_customer_degree,sd_supplier_degree\n");
  EXPECT_EQ(csv_row("a.txt", measure(e.view())),
            "a.txt,3,3,5,4,1,3,3,0.4444444444444444,1.6666666666666667,3,1.6666666666666667,3,"
            "33.333333333333336,,,33.333333333333336,33.333333333333336,0.9428090415820635,0.9428090415820635\n");
  EXPECT_EQ(csv_row("7", measure(e.view()), {.new_supplier_share = 0.25, .capped_customers = 2}),
            "7,3,3,5,4,1,3,3,0.4444444444444444,1.6666666666666667,3,1.6666666666666667,3,"
            "33.333333333333336,0.25,2,33.333333333333336,33.333333333333336,0.9428090415820635,"
            "0.9428090415820635\n");

  // Undefined measures stay empty rather than printing 0 or nan.
  const auto none = parse_edge_list_text("P  A\n", "f", 0);
  EXPECT_EQ(csv_row("empty", measure(none.view())), "empty,0,0,0,0,0,0,0,,,,,,,,,,,,\n");
  const auto lonely = parse_edge_list_text("P  A\n", "f", 4);
  // Four customers and no suppliers: the customer mean, maximum and spread are 0, and NODF is 0
  // over six customer pairs. Connectance and the supplier columns have nothing to divide by or
  // choose from and stay empty.
  EXPECT_EQ(csv_row("x", measure(lonely.view())), "x,4,0,0,0,0,0,0,,0,0,,,0,,,0,,0,\n");
}

TEST(Measures, CsvFieldsQuotedWhenNeeded) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a,b.txt", "\"a,b.txt\""},
      {"say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
      {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vandrel::analysis::csv_field(c.in), c.out);
  // The label of the first column goes through the same quoting; the six characters are the quoted
  // "a,b" and the comma after it.
  EXPECT_EQ(csv_header("a,b").substr(0, 6), "\"a,b\",");
}

TEST(OrderedRows, WritesInIndexOrderWhateverTheArrivalOrder) {
  std::ostringstream expected;
  for (int r = 1; r <= 200; ++r) expected << "row " << r << "\n";

  // Out of order on one thread: rows wait until their predecessors arrive.
  {
    std::ostringstream out;
    vandrel::analysis::OrderedRows rows(out);
    rows.put(3, "row 3\n");
    rows.put(2, "row 2\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(rows.pending(), 2u);
    rows.put(1, "row 1\n");
    EXPECT_EQ(out.str(), "row 1\nrow 2\nrow 3\n");
    EXPECT_EQ(rows.pending(), 0u);
    // Row 2 has already been written, so its index cannot be used again.
    EXPECT_THROW(rows.put(2, "again\n"), std::logic_error);
  }
  // From several threads, each taking every fourth index.
  std::ostringstream out;
  {
    vandrel::analysis::OrderedRows rows(out);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&rows, t] {
        // Thread t counts down from 200 - t in steps of 4. Row 1 is the last put of thread 3 (197,
        // 193, ..., 1), so nothing can be written before that and the other rows have to wait.
        for (int r = 200 - t; r >= 1; r -= 4) rows.put(r, "row " + std::to_string(r) + "\n");
      });
    // Both the pending count and the text are read only after the join, when no thread can still
    // add a row.
    for (auto& th : threads) th.join();
    EXPECT_EQ(rows.pending(), 0u);
  }
  EXPECT_EQ(out.str(), expected.str());
}

}  // namespace

namespace {

TEST(Measures, SuppliersFarBeyondTheLinksChangeOnlyWhatCountsThem) {
  // The same links among A = 300 suppliers and among 10^9: the measures
  // that count nodes follow A, the rest must not move (and the second
  // must not need memory for 10^9 suppliers).
  const auto small = vandrel::test::random_network(8, 50, 300, 400, 0.7);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (std::int32_t i = 1; i <= small.P; ++i)
    for (const auto s : small.view().partners_of(i)) pairs.emplace_back(i, s);
  // P + A must still fit in 32 bits: 1000000050 is below 2147483647. The pairs can be reused
  // unchanged because supplier numbers start at P+1 and P is the same.
  const std::int32_t huge_A = 1000000000;
  const auto huge = vandrel::analysis::make_edge_list(small.P, huge_A, pairs);
  const auto a = measure(small.view());
  const auto b = measure(huge.view());
  EXPECT_EQ(b.A, huge_A);
  EXPECT_EQ(b.links, a.links);
  EXPECT_EQ(b.distinct_pairs, a.distinct_pairs);
  EXPECT_EQ(b.linked_customers, a.linked_customers);
  EXPECT_EQ(b.linked_suppliers, a.linked_suppliers);
  EXPECT_EQ(b.max_customer_degree, a.max_customer_degree);
  EXPECT_EQ(b.max_supplier_degree, a.max_supplier_degree);
  // NODF: the same overlaps over more pairs of nodes.
  const auto pairs_of = [](double P, double A) { return P * (P - 1) / 2 + A * (A - 1) / 2; };
  ASSERT_TRUE(a.nodf && b.nodf);
  // With no overlap at all the comparison below would hold trivially as 0 against 0.
  EXPECT_GT(*a.nodf, 0.0);
  // Multiplying by the number of pairs undoes NODF's division: for 50 customers and 300 suppliers
  // that is 1225 + 44850 = 46075 pairs.
  const double overlaps = *a.nodf * pairs_of(small.P, 300);
  // About 5 * 10^17 pairs is more than a double holds exactly, hence a relative tolerance instead
  // of equality.
  EXPECT_NEAR(*b.nodf * pairs_of(small.P, huge_A), overlaps, 1e-12 * overlaps);
}

}  // namespace

namespace {

// measure() and nodf_parts() check a view's partners on their one pass
// over them, not beforehand: a bad view must still be refused, with the
// message of check_view, before anything is read out of range, whether
// the suppliers get a column each (A near the links) or only the linked
// ones (A far above them), and through a measure set as well.
TEST(Measures, ViewsWithAPartnerOutOfRangeAreRefusedAsCheckViewRefusesThem) {
  using vandrel::analysis::NetworkView;
  struct Case {
    const char* what;
    std::int32_t A;
    std::int32_t bad;  // the partner put in the middle of the links
  };
  const std::int32_t P = 6;
  // With P = 6 and A = 20 the valid partners are 7..26, so 6 and 27 are the nearest values outside
  // on either side.
  const Case cases[] = {
      {"a customer's number", 20, 3},           {"zero", 20, 0},
      {"P itself", 20, P},                      {"one above P + A", 20, P + 21},
      {"negative", 20, -5},                     {"the largest int", 20, std::numeric_limits<std::int32_t>::max()},
      {"below, A far above the links", 1000000000, P},
      {"negative, A far above the links", 1000000000, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Degrees are 3, 0, 2, 3, 1, 3; customer 2 has no links, so the views include an empty range.
    std::vector<std::int64_t> offsets{0, 3, 3, 5, 8, 9, 12};
    std::vector<std::int32_t> partners{P + 1, P + 2, P + 3, P + 1, P + 4, P + 2, P + 5, P + 6, P + 1, P + 3, P + 2, P + 7};
    const NetworkView good{P, c.A, offsets, partners};
    // The unspoiled view must pass first, so that the later refusal can only come from the one
    // changed partner.
    ASSERT_NO_THROW(vandrel::analysis::check_view(good));
    ASSERT_NO_THROW(measure(good));
    // Index 6 is the second of customer 4's three partners (offsets 5 to 8), so valid links lie on
    // both sides of the bad one.
    partners[6] = c.bad;
    const NetworkView view{P, c.A, offsets, partners};
    std::string expected;
    try {
      vandrel::analysis::check_view(view);
    } catch (const std::invalid_argument& e) {
      expected = e.what();
    }
    // The text stays empty if check_view does not throw, so this also fails when the view is
    // accepted.
    ASSERT_EQ(expected, "network view: partner outside P+1..P+A");
    // Turns the outcome of a call into text: the message of an invalid_argument, or "no error" if
    // it returns. An exception of another type is not caught and fails the test.
    const auto message = [&](const auto& f) {
      try {
        f();
      } catch (const std::invalid_argument& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(message([&] { measure(view); }), expected);
    EXPECT_EQ(message([&] { vandrel::analysis::nodf_parts(view); }), expected);
    const auto set = vandrel::analysis::MeasureSet::summary_default();
    EXPECT_EQ(message([&] { set.evaluate({view, nullptr}); }), expected);
  }
}

}  // namespace
