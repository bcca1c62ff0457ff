// End to end: --measures chooses the columns of `vandrel summarize` and of
// a run's --summary, with the library's values, the same refusals in both,
// and the weighted measures only where the file holds counts.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/files/observed.hpp"

namespace {

using namespace vandrel::analysis;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kList = "sizes,nodf,temperature,checkerboards,discrepancy,spectral_radius,modularity,wnodf,"
                          "h2prime,dprime,wmodularity";

// The row the library gives for the web of a file, its repeated links as
// counts.
std::string library_row(const std::string& list, const std::filesystem::path& path, const ReadOptions& ro,
                        const std::string& name) {
  const MeasureSet set = MeasureSet::parse(list);
  const ObservedNetwork o = read_observed(path, ro);
  const CountWeb counts = count_web(o.network.view());
  return set.csv_row(name, set.evaluate({o.network.view(), &counts}));
}

// An edge list with repeated links, and the same web as a matrix with
// names holding its counts.
constexpr const char* kEdges = "P  A\n1   5\n1   5\n1   5\n1   6\n1   7\n2   5\n2   6\n2   6\n3   5\n3   8\n4   5\n";
constexpr const char* kMatrix = ",s1,s2,s3,s4\nc1,3,1,1,0\nc2,1,2,0,0\nc3,1,0,0,1\nc4,1,0,0,0\n";

TEST(MeasuresOption, SummarizeWritesTheChosenColumnsWithTheLibrarysValues) {
  TempDir dir;
  write(dir / "web.txt", kEdges);
  write(dir / "web.csv", kMatrix);
  const auto r = run_vandrel({"summarize", "-P", "4", "--measures", kList, "web.txt"}, {.cwd = dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  ReadOptions ro;
  ro.P = 4;
  const std::string header = MeasureSet::parse(kList).csv_header("file");
  EXPECT_EQ(header,
            "file,P,A,nodf,nodf_rows,nodf_columns,temperature,checkerboards,c_score,discrepancy,spectral_radius,"
            "modularity,modules,wnodf,wnodf_rows,wnodf_columns,h2prime,dprime_customers,dprime_suppliers,"
            "wmodularity,wmodules\n");
  const std::string row = library_row(kList, dir / "web.txt", ro, "web.txt");
  EXPECT_EQ(r.out, header + row);

  // The matrix of counts is the same web: the same row with --counts.
  const auto m = run_vandrel({"summarize", "--counts", "--measures", kList, "web.csv"}, {.cwd = dir.path()});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.out, header + "web.csv" + row.substr(row.find(',')));
}

TEST(MeasuresOption, WeightedMeasuresOfAMatrixReadAsLinksAreRefused) {
  TempDir dir;
  write(dir / "web.txt", kEdges);
  write(dir / "web.csv", kMatrix);
  // Binary measures read it as links; the weighted ones are refused after
  // the rows before it, with the file named.
  const auto binary = run_vandrel({"summarize", "--measures", "nodf,modularity", "web.csv"}, {.cwd = dir.path()});
  EXPECT_EQ(binary.status, 0) << binary.err;
  const auto r = run_vandrel({"summarize", "-P", "4", "--measures", "nodf,h2prime,wnodf", "web.txt", "web.csv"},
                             {.cwd = dir.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vandrel: web.csv: measures: h2prime, wnodf need the web's counts, and a matrix with names read without "
            "them holds one link for every non-zero cell; read it with --counts\n");
  const std::string header = "file,nodf,nodf_rows,nodf_columns,h2prime,wnodf,wnodf_rows,wnodf_columns\n";
  ASSERT_EQ(r.out.substr(0, header.size()), header);
  EXPECT_EQ(r.out.find("web.txt,"), header.size());
  EXPECT_EQ(r.out.find("web.csv"), std::string::npos);
}

TEST(MeasuresOption, UnknownNamesAreRefusedBeforeAnyOutput) {
  TempDir dir;
  write(dir / "web.txt", kEdges);
  const std::string refusal =
      "vandrel: --measures: \"nestedness\" is not a measure; the measures are default, sizes, links, linked, "
      "connectance, degrees, nodf, growth, temperature, checkerboards, discrepancy, spectral_radius, modularity, "
      "wnodf, h2prime, dprime, wmodularity, or any one column of them\n";
  const std::vector<std::vector<std::string>> cases = {
      {"summarize", "-P", "4", "--measures", "nodf,nestedness", "web.txt"},
      {"-P", "5", "-A", "5", "-L", "9", "-n", "2", "--seed", "1", "-q", "-o", "run", "--summary", "s.csv",
       "--measures", "nestedness"},
  };
  for (const auto& args : cases) {
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "run"));
  EXPECT_FALSE(std::filesystem::exists(dir / "s.csv"));
  const auto alone = run_vandrel({"-P", "5", "-A", "5", "-L", "9", "-n", "2", "--seed", "1", "-q", "-o", "run",
                                  "--measures", "nodf"},
                                 {.cwd = dir.path()});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err, "vandrel: --measures chooses the columns of --summary FILE, which is not given\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "run"));
}

// The help of both commands names every measure the list takes.
TEST(MeasuresOption, HelpNamesEveryMeasure) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"summarize", "--help"},
                                               std::vector<std::string>{"--help"}}) {
    const auto r = run_vandrel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("--measures"), std::string::npos) << args[0];
    if (args[0] != "summarize") continue;  // the run's help sends to summarize's
    std::string help;  // the help's words, lines joined
    for (const char c : r.out) help += c == '\n' ? ' ' : c;
    for (const std::string_view name : measure_names())
      EXPECT_TRUE(help.find(" " + std::string(name) + ",") != std::string::npos ||
                  help.find(" " + std::string(name) + " (") != std::string::npos)
          << name;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    out.push_back(text.substr(pos, end - pos));
  return out;
}

// A run's summary with chosen columns: the default ones as a run writes
// them (the run's own columns included), the others as summarize measures
// the replicates' files, for any number of jobs; a resumed run with other
// columns measures its kept replicates again rather than carrying rows.
TEST(MeasuresOption, RunSummaryHoldsTheChosenColumns) {
  TempDir dir;
  const std::vector<std::string> run = {"-P", "30", "-A", "20", "-L", "150", "-n", "4", "--seed", "7", "-q"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = run;
    args.insert(args.end(), more.begin(), more.end());
    const auto r = run_vandrel(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
  };
  with({"-o", "plain", "--summary", "plain.csv"});
  with({"-o", "chosen", "-j", "1", "--summary", "chosen.csv", "--measures", "default,temperature,wnodf,wmodularity"});
  with({"-o", "chosen4", "-j", "4", "--summary", "chosen4.csv", "--measures", "default,temperature,wnodf,wmodularity"});
  const std::string chosen = read_file(dir / "chosen.csv");
  EXPECT_EQ(read_file(dir / "chosen4.csv"), chosen);
  const auto plain = lines_of(read_file(dir / "plain.csv"));
  const auto rows = lines_of(chosen);
  ASSERT_EQ(rows.size(), 5u);
  const auto files = run_vandrel({"summarize", "-P", "30", "-A", "20", "--measures", "temperature,wnodf,wmodularity",
                                  "chosen/matrix[1].txt", "chosen/matrix[2].txt", "chosen/matrix[3].txt",
                                  "chosen/matrix[4].txt"},
                                 {.cwd = dir.path()});
  ASSERT_EQ(files.status, 0) << files.err;
  const auto measured = lines_of(files.out);
  ASSERT_EQ(measured.size(), 5u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string tail = measured[k].substr(measured[k].find(','));
    EXPECT_EQ(rows[k], plain[k] + tail) << k;
  }

  // Resumed with other columns: every row made with them.
  with({"-o", "chosen", "--resume", "--summary", "chosen.csv", "--measures", "nodf"});
  const auto resumed = lines_of(read_file(dir / "chosen.csv"));
  ASSERT_EQ(resumed.size(), 5u);
  EXPECT_EQ(resumed[0], "replicate,nodf,nodf_rows,nodf_columns");
  const auto nodf = run_vandrel({"summarize", "-P", "30", "-A", "20", "--measures", "nodf", "chosen/matrix[2].txt"},
                                {.cwd = dir.path()});
  EXPECT_EQ(resumed[2], "2" + lines_of(nodf.out)[1].substr(lines_of(nodf.out)[1].find(',')));
}

}  // namespace
