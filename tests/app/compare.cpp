// End to end: `vandrel compare` against the plain run it stands for.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "process.hpp"
#include "stopped_compare.hpp"
#include "temp_dir.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/files/real_number.hpp"

namespace {

using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

// The stream is a temporary, closed at the end of the statement, so the file is complete before a
// later run reads it. Binary mode keeps each newline a single byte on Windows too, where text mode
// would write two.
void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Six bees on five plants, typed in by hand:
//              clover daisy thistle heather sorrel   degree
//   Apis          1     1      1       1      1        5
//   Bombus        1     1      1       0      0        3
//   Osmia         1     1      0       0      0        2
//   Andrena       1     0      1       0      0        2
//   Halictus      1     0      0       0      0        1
//   Lasioglossum  0     1      0       0      0        1
const std::string kMatrix =
    "\"\",\"clover\",\"daisy\",\"thistle\",\"heather\",\"sorrel\"\n"
    "\"Apis\",1,1,1,1,1\n\"Bombus\",1,1,1,0,0\n\"Osmia\",1,1,0,0,0\n"
    "\"Andrena\",1,0,1,0,0\n\"Halictus\",1,0,0,0,0\n\"Lasioglossum\",0,1,0,0,0\n";
// The 14 links of kMatrix, row by row under a header line. Bees and plants first appear here in
// the order of the matrix's rows and columns, which the tests comparing whole tables and label
// positions count on.
const std::string kPairs =
    "bee\tplant\nApis\tclover\nApis\tdaisy\nApis\tthistle\nApis\theather\nApis\tsorrel\nBombus\tclover\n"
    "Bombus\tdaisy\nBombus\tthistle\nOsmia\tclover\nOsmia\tdaisy\nAndrena\tclover\nAndrena\tthistle\n"
    "Halictus\tclover\nLasioglossum\tdaisy\n";
// The same web in node numbers: bees 1..6, plants 7..11 in the same order.
const std::string kEdgeList =
    "P  A\n1   7\n1   8\n1   9\n1   10\n1   11\n2   7\n2   8\n2   9\n3   7\n3   8\n4   7\n4   9\n5   7\n6   8\n";

// Starts with one empty field and adds another at each comma, so n commas give n + 1 fields and
// empty ones keep their place: "a,,b" gives "a", "", "b". Quotes have no special meaning here, so
// a quoted comma would split too.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The newline that ends the last line adds no extra row, and empty text gives no rows, so callers
// that read row 0 must know that there is one.
std::vector<std::vector<std::string>> csv_lines(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(split(line));
  return out;
}

// An empty field is a missing value, not zero. Otherwise the number must fill the whole field, so
// "1.5x" fails the test even though its start parses; the failure is recorded and the function
// still returns.
std::optional<double> real(const std::string& field) {
  if (field.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = vandrel::parse_real(field.data(), field.data() + field.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == field.data() + field.size()) << field;
  return v;
}

// measure -> its CSV row, from compare's output.
std::map<std::string, std::vector<std::string>> table_of(const std::string& out) {
  std::map<std::string, std::vector<std::string>> rows;
  const auto lines = csv_lines(out);
  EXPECT_FALSE(lines.empty());
  for (std::size_t k = 1; k < lines.size(); ++k) rows[lines[k][0]] = lines[k];
  return rows;
}

// The reverse of real(): a missing value becomes an empty field again, so a table rebuilt from
// parsed numbers can be compared with the program's output as text.
std::string field(const std::optional<double>& v) { return v ? vandrel::analysis::real_text(*v) : ""; }

// The expected values come from the matrix above by hand, so this test does not lean on the
// library's own statistics. Whole numbers and the single division are compared exactly, sums and
// roots within 1e-12.
TEST(Compare, HandComputedObservedValues) {
  TempDir dir;
  write(dir / "web.csv", kMatrix);
  const auto r = run_vandrel({"compare", "--seed", "3", "-n", "20", "web.csv"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress line off a terminal
  auto t = table_of(r.out);
  // Column 1 is the observed value. A measure absent from the table makes at() throw, which fails
  // the test; the dereference needs a field that is not empty.
  const auto observed = [&](const std::string& m) { return *real(t.at(m).at(1)); };
  EXPECT_EQ(observed("links"), 14);
  EXPECT_EQ(observed("distinct_pairs"), 14);
  // 14 linked pairs out of 6 x 5 = 30 possible ones.
  EXPECT_EQ(observed("connectance"), 14.0 / 30.0);
  EXPECT_EQ(observed("max_customer_degree"), 5);
  EXPECT_EQ(observed("max_supplier_degree"), 5);
  // Degrees 5 3 2 2 1 1 (sum of squares 44) and 5 4 3 1 1 (52).
  EXPECT_NEAR(observed("sd_customer_degree"), std::sqrt(44.0 / 6 - (14.0 / 6) * (14.0 / 6)), 1e-12);
  // The mean is 14 / 5 = 2.8, so the variance is 52 / 5 - 2.8 * 2.8 = 10.4 - 7.84 = 2.56, whose
  // root is 1.6.
  EXPECT_NEAR(observed("sd_supplier_degree"), 1.6, 1e-12);
  // Row pairs: 12 of 15 score 100 (the ties Osmia-Andrena and
  // Halictus-Lasioglossum and the disjoint Andrena-Lasioglossum score 0).
  // Column pairs: clover-daisy 3/4, daisy-thistle 2/3, heather-sorrel a
  // tie, the other seven 100.
  const double rows = 1200.0, columns = 700.0 + 75.0 + 200.0 / 3.0;
  // Six rows make 15 pairs and five columns make 10. The joint value divides by all 25 pairs, so
  // it is not the plain mean of the two parts: 1200 / 15 = 80 and 841.67 / 10 = 84.17, but 2041.67
  // / 25 = 81.67.
  EXPECT_NEAR(observed("nodf_rows"), rows / 15, 1e-12);
  EXPECT_NEAR(observed("nodf_columns"), columns / 10, 1e-12);
  EXPECT_NEAR(observed("nodf"), (rows + columns) / 25, 1e-12);
  EXPECT_EQ(t.at("links").at(2), "20");  // replicates
}

TEST(Compare, EveryFormatGivesTheSameObservedValues) {
  TempDir dir;
  write(dir / "web.csv", kMatrix);
  write(dir / "web.tsv", kPairs);
  write(dir / "web.txt", kEdgeList);
  // Three runs leave the format to be detected and the last one names it. The edge list needs -P 6
  // to tell the program that nodes 1 to 6 are the bees, since its numbers carry no such split.
  const std::vector<std::vector<std::string>> runs = {
      {"compare", "--seed", "3", "-n", "5", "web.csv"},
      {"compare", "--seed", "3", "-n", "5", "web.tsv"},
      {"compare", "--seed", "3", "-n", "5", "-P", "6", "web.txt"},
      {"compare", "--seed", "3", "-n", "5", "--format", "pairs", "--header", "web.tsv"},
  };
  const auto first = run_vandrel(runs[0], {.cwd = dir.path()});
  ASSERT_EQ(first.status, 0) << first.err;
  // The first command is run a second time here, so the loop also checks that one seed gives the
  // same output twice.
  for (const auto& args : runs) {
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, first.out) << args.back();  // same sizes and seed: the whole table agrees
  }
}

// The null statistics from a plain run's summary, as the user would
// compute them: every compared column of the summary against `observed`.
std::string table_from_summary(const std::string& summary, const std::map<std::string, std::vector<std::string>>& t) {
  // The summary needs a header row that names every compared measure, because the column search
  // below has no other end.
  const auto lines = csv_lines(summary);
  std::string out = "measure,observed,replicates,null_mean,null_sd,z,at_or_above,at_or_below,p_two_sided,q2.5,q50,q97.5\n";
  for (const auto& m : vandrel::analysis::compared_measures()) {
    const std::string name(m.name);
    std::size_t column = 0;
    while (lines[0][column] != name) ++column;
    std::vector<std::optional<double>> values;
    for (std::size_t k = 1; k < lines.size(); ++k) values.push_back(real(lines[k][column]));
    // The observed value is taken from compare's own table, so comparing the rebuilt text with
    // that table tests the null columns; the observed values are checked by hand in the first
    // test.
    const auto s = vandrel::analysis::null_statistics(real(t.at(name).at(1)), values);
    out += name + "," + field(s.observed) + "," + std::to_string(s.replicates);
    // The order must follow the header written above, from null_mean to q97.5, because the fields
    // are told apart by position alone.
    for (const auto& v : {s.mean, s.sd, s.z, s.at_or_above, s.at_or_below, s.p_two_sided, s.q025, s.q50, s.q975})
      out += "," + field(v);
    out += "\n";
  }
  return out;
}

// Runs compare and then the plain command it stands for, and wants the same bytes in the summary
// rows and in each kept matrix. By default the sizes and link count come from the web itself, 6, 5
// and 14; the second case overrides two of them, and the third changes --libc on both sides.
TEST(Compare, NullReplicatesAreThoseOfThePlainRun) {
  const struct {
    const char* name;
    std::vector<std::string> compare_extra;
    std::vector<std::string> plain;  // the run it stands for
  } cases[] = {
      {"defaults", {}, {"-P", "6", "-A", "5", "-L", "14"}},
      {"-L and more suppliers", {"-L", "9", "-A", "12"}, {"-P", "6", "-A", "12", "-L", "9"}},
      {"windows", {"--libc", "windows"}, {"-P", "6", "-A", "5", "-L", "14", "--libc", "windows"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write(dir / "web.csv", kMatrix);
    std::vector<std::string> compare = {"compare", "--seed", "77", "-n", "60", "-j", "3", "--null", "null.csv",
                                        "--keep", "kept", "web.csv"};
    // Inserted before the last element, so that web.csv stays the final argument after the
    // options.
    compare.insert(compare.end() - 1, c.compare_extra.begin(), c.compare_extra.end());
    const auto r = run_vandrel(compare, {.cwd = dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> plain = c.plain;
    // One thread here against three above: equal files then also show that the results do not
    // depend on -j.
    for (const char* a : {"--seed", "77", "-n", "60", "-j", "1", "-q", "-o", "run", "--summary", "summary.csv"})
      plain.emplace_back(a);
    const auto p = run_vandrel(plain, {.cwd = dir.path()});
    ASSERT_EQ(p.status, 0) << p.err;

    const std::string summary = read_file(dir / "summary.csv");
    // Two empty files would compare equal below, and table_from_summary would find no header row
    // to read.
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(read_file(dir / "null.csv"), summary);
    // Replicates are numbered from 1, so the last file is matrix[60].txt. The assertion ends the
    // test at the first difference instead of reporting up to 60 of them.
    for (int rep = 1; rep <= 60; ++rep) {
      const std::string name = "matrix[" + std::to_string(rep) + "].txt";
      ASSERT_EQ(read_file(dir / "kept" / name), read_file(dir / "run" / name)) << name;
    }
    EXPECT_EQ(r.out, table_from_summary(summary, table_of(r.out)));
  }
}

TEST(Compare, JsonCarriesTheParametersAndTheSameTable) {
  TempDir dir;
  write(dir / "web.tsv", kPairs);
  const auto csv = run_vandrel({"compare", "--seed", "9", "-n", "30", "web.tsv"}, {.cwd = dir.path()});
  const auto r = run_vandrel({"compare", "--seed", "9", "-n", "30", "--json", "web.tsv"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  // No --format or --header was given, so both values show what was detected from the text, whose
  // first line is "bee", "plant".
  EXPECT_EQ(j["observed"]["format"], "pairs");
  EXPECT_EQ(j["observed"]["header"], true);
  EXPECT_EQ(j["observed"]["customers"][5], "Lasioglossum");
  EXPECT_EQ(j["observed"]["suppliers"][4], "sorrel");
  EXPECT_EQ(j["null"]["command"], "vandrel -P 6 -A 5 -L 14 --seed 9 -n 30");
  const auto t = table_of(csv.out);
  // The lookup below shows that each JSON row has a CSV row; equal counts are needed as well to
  // notice a CSV row that JSON lacks.
  ASSERT_EQ(j["measures"].size(), t.size());
  for (const auto& row : j["measures"]) {
    const auto& line = t.at(row["measure"].get<std::string>());
    // A JSON null stands for an empty CSV field. Numbers go through real_text before the
    // comparison, so both sides are matched as the same printed form. The indices below are CSV
    // columns: 1 observed, 3 null_mean, 5 z, 8 p_two_sided, 11 q97.5.
    const auto number = [](const nlohmann::json& v) { return v.is_null() ? "" : vandrel::analysis::real_text(v.get<double>()); };
    EXPECT_EQ(number(row["observed"]), line[1]);
    EXPECT_EQ(number(row["null_mean"]), line[3]);
    EXPECT_EQ(number(row["z"]), line[5]);
    EXPECT_EQ(number(row["p_two_sided"]), line[8]);
    EXPECT_EQ(number(row["q97.5"]), line[11]);
  }
}

// Asks for 8 customers and 7 suppliers where the file names 6 and 5. The extra nodes get labels
// and count in the sizes and means, but the 14 links and the numbers of linked nodes stay as they
// were.
TEST(Compare, SizesAboveTheLabelsAddUnlinkedNodes) {
  TempDir dir;
  write(dir / "web.tsv", kPairs);
  const auto r =
      run_vandrel({"compare", "--seed", "9", "-n", "10", "-P", "8", "-A", "7", "--json", "web.tsv"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["null"]["command"], "vandrel -P 8 -A 7 -L 14 --seed 9 -n 10");
  EXPECT_EQ(j["observed"]["P"], 8);
  EXPECT_EQ(j["observed"]["customers"].size(), 8u);
  // Index 6 is the seventh supplier, and its label carries that position counted from 1.
  EXPECT_EQ(j["observed"]["suppliers"][6], "(unlinked 7)");
  for (const auto& row : j["measures"]) {
    if (row["measure"] == "linked_customers") {
      EXPECT_EQ(row["observed"], 6.0);
    }
    if (row["measure"] == "linked_suppliers") {
      EXPECT_EQ(row["observed"], 5.0);
    }
    // Degrees 5 3 2 2 1 1 0 0: the unlinked customers count in the mean.
    if (row["measure"] == "mean_customer_degree") {
      // 14 / 8 = 1.75, where the six named customers alone would give 14 / 6.
      EXPECT_EQ(row["observed"], 14.0 / 8.0);
    }
  }
}

TEST(Compare, BadInputNamesTheLineAndExitsWith2) {
  const struct {
    const char* text;
    std::vector<std::string> extra;
    const char* message;  // the start of standard error
  } cases[] = {
      {",a,b\np,1,0\nq,1\n", {}, "vandrel: obs:3: expected 3 fields (a row name and 2 cells), found 2"},
      {",a,b\np,1,x\n", {}, "vandrel: obs:2: cell 'x' (row 'p', column 'b') is not a number"},
      {",a,a\np,1,0\n", {}, "vandrel: obs:1: column name 'a' appears twice (columns 1 and 2)"},
      {",a,b\np,0,0\nq,0,0\n", {}, "vandrel: obs: the network has no links"},
      {"P  A\n", {"-P", "3"}, "vandrel: obs: the network has no links"},
      {"\"\"\n\"p\"\n\"q\"\n", {}, "vandrel: obs:1: the header names no supplier column"},
      {"x,y\nx,z\n", {"-P", "0"}, "vandrel: -P 0 is below the 1 customers of obs"},
      {"P  A\n1   4\n", {}, "vandrel: obs: a vandrel edge list"},
      {"x,y\n", {"--libc", "windows", "-A", "40000"}, "vandrel: obs: with --libc windows"},
      {"x,y\n", {"--format", "grid"}, "vandrel: --format: expected detect, edge-list, pairs or matrix"},
      {"x,y\n", {"--null", "."}, "vandrel: "},
      // One rule for cells: NaN and infinity say nothing of a link; with
      // --counts a cell is a whole number of links.
      {",a,b\np,1,NaN\n", {}, "vandrel: obs:2: cell 'NaN' (row 'p', column 'b') holds NA or NaN, which is no number of links"},
      {",a,b\np,inf,1\n", {}, "vandrel: obs:2: cell 'inf' (row 'p', column 'a') holds inf, which is no number of links"},
      {",a,b\np,1,-inf\n", {"--counts"}, "vandrel: obs:2: cell '-inf' (row 'p', column 'b') holds -inf"},
      {",a,b\np,1,0.5\n", {"--counts"}, "vandrel: obs:2: cell '0.5' (row 'p', column 'b') holds 0.5, which is no whole number of links"},
      {",a,b\np,1,-2\n", {"--counts"}, "vandrel: obs:2: cell '-2' (row 'p', column 'b') holds -2, a negative number of links"},
      {",a,b\np,1,3e9\n", {"--counts"}, "vandrel: obs:2: cell '3e9' (row 'p', column 'b') holds 3e+09, more links than one pair may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write(dir / "obs", c.text);
    // An earlier result at the --null path, put there before the run to see whether a refused
    // input leaves it alone.
    write(dir / "null.csv", "kept\n");
    std::vector<std::string> args = {"compare", "--seed", "1", "-n", "5"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // A case that brings its own --null must not get a second one; for it, null.csv is an
    // unrelated file that still has to survive.
    if (std::find(c.extra.begin(), c.extra.end(), "--null") == c.extra.end()) {
      args.emplace_back("--null");
      args.emplace_back("null.csv");
    }
    args.emplace_back("obs");
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << r.err;
    // rfind from position 0 can match only at the start, so this is a prefix test, and text after
    // the prefix is left free.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "null.csv"), "kept\n");  // nothing already written is lost
  }
}

// A matrix of visit counts: with --counts each cell is that many repeated
// links, the network of the edge list that repeats them; without, any
// non-zero cell (a negative weight too) is one link, the network of its
// 0/1 matrix. Same sizes and seed, so the whole tables agree.
TEST(Compare, CountsAreRepeatedLinksOnlyWhenAsked) {
  TempDir dir;
  write(dir / "counts.csv", ",a,b,c\np,3,0,1\nq,0,2,0.5\nr,1,0,0\n");
  write(dir / "weights.csv", ",a,b,c\np,3,0,-1\nq,0,2,0.5\nr,1,0,0\n");
  write(dir / "binary.csv", ",a,b,c\np,1,0,1\nq,0,1,1\nr,1,0,0\n");
  write(dir / "whole.csv", ",a,b,c\np,3,0,1\nq,0,2,1\nr,1,0,0\n");
  // Customers 1..3, suppliers 4..6; the repeats of whole.csv's cells.
  write(dir / "repeats.txt", "P  A\n1   4\n1   4\n1   4\n1   6\n2   5\n2   5\n2   6\n3   4\n");
  // The check inside is an EXPECT because gtest's ASSERT macros return without a value, which a
  // lambda returning a string cannot do. A failed run is therefore reported and its output still
  // compared.
  const auto table = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"compare", "--seed", "5", "-n", "40", "-q"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = run_vandrel(all, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string binary = table({"binary.csv"});
  EXPECT_EQ(table({"counts.csv"}), binary);
  EXPECT_EQ(table({"weights.csv"}), binary);
  const std::string repeats = table({"-P", "3", "-A", "3", "repeats.txt"});
  // Shows that the repeats do change the table; without this, the equality that follows would hold
  // even if --counts had no effect.
  EXPECT_NE(repeats, binary);
  EXPECT_EQ(table({"--counts", "whole.csv"}), repeats);
  const auto t = table_of(repeats);
  // The cells of whole.csv add up to 3 + 1 + 2 + 1 + 1 = 8 links on 5 different pairs, which
  // leaves 8 - 5 = 3 repeats.
  EXPECT_EQ(t.at("links").at(1), "8");
  EXPECT_EQ(t.at("repeated_links").at(1), "3");
  EXPECT_EQ(t.at("distinct_pairs").at(1), "5");
  // A fraction is no count.
  const auto r = run_vandrel({"compare", "--counts", "--seed", "5", "-n", "4", "counts.csv"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("vandrel: counts.csv:3: cell '0.5' (row 'q', column 'c') holds 0.5", 0), 0u) << r.err;
}

#ifndef _WIN32
// A comparison stopped from outside ends as every run does: after the
// replicate being committed, with exit status 128 + the signal, a message,
// no table, the --null rows whole (those of the replicates done) and no
// temporary left.
TEST(Compare, StoppedBySignalsLeavesItsRowsWholeAndNoTable) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    write(dir / "web.csv", kMatrix);
    // Once the rows' temporary holds some, the run is well under way.
    const auto started = [&] {
      // The temporary is known by its name, which begins with a dot and the name of the --null
      // file. Its size must be above zero too, since the file can exist before a row has reached
      // it.
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".null.csv.", 0) == 0 && std::filesystem::file_size(e.path()) > 0)
          return true;
      return false;
    };
    // The replicate count is set very high so that the run is still busy when the signal arrives.
    const auto run = vandrel::test::stop_compare(
        dir.path(), {"compare", "--seed", "77", "-n", "1000000", "--null", "null.csv", "web.csv"}, signal, started);
    // The process must end by its own exit. Had the signal killed it, status would hold the
    // signal's number, as the message here prints it, and not an exit code such as 130 for SIGINT.
    ASSERT_TRUE(run.exited) << "ended by signal " << run.status;
    EXPECT_EQ(run.status, 128 + signal);
    const std::string& said = run.err;
    const std::string stopped = " received: stopped after replicate ";
    // Searched once and asserted below before use, because the number of the last replicate is
    // read from just after this phrase.
    const auto at = said.find(stopped);
    ASSERT_EQ(said.rfind("vandrel: SIG", 0), 0u) << said;
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find("no table"), std::string::npos) << said;
    EXPECT_EQ(run.out, "");
    // stoi stops at the first character that is not a digit, so the rest of the message does no
    // harm. The number becomes -n of the second run, which is why it must be at least 1.
    const int last = std::stoi(said.substr(at + stopped.size()));
    ASSERT_GE(last, 1);
    // The rows are those of a comparison of just these replicates.
    const auto whole = run_vandrel({"compare", "--seed", "77", "-n", std::to_string(last), "--null", "whole.csv", "-q",
                                    "web.csv"},
                                   {.cwd = dir.path()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Byte equality shows that no row is cut short or missing, and that a replicate does not
    // depend on how many were asked for.
    EXPECT_EQ(read_file(dir / "null.csv"), read_file(dir / "whole.csv"));
    // Runs after both comparisons, so a dot file left by either of them is found.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " left behind";
  }
}
#endif

}  // namespace
