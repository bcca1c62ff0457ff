// A plain run stopped from outside, end to end: SIGINT (Ctrl-C), SIGTERM
// (kill, a scheduler's time limit) and SIGHUP (a dropped SSH session) stop
// it after the replicate being committed, with its summary and manifest
// whole and no temporary left, and --resume then gives the bytes of an
// uninterrupted run. A reader that closes standard output ends the run
// with exit status 1 and a message, and no temporary left either.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using vandrel::test::read_file;
using vandrel::test::run_vandrel;
using vandrel::test::TempDir;

namespace {

const std::vector<std::string> kRun = {"-P", "60", "-A", "40", "-L", "700", "--seed", "3", "-n", "600", "-j", "2"};
constexpr int kReplicates = 600;

std::vector<std::string> into(const fs::path& dir, bool quiet) {
  std::vector<std::string> args = kRun;
  args.insert(args.end(), {"-o", dir.string(), "--manifest", (dir / "m.json").string(), "--summary",
                           (dir / "s.csv").string()});
  if (quiet) args.push_back("-q");
  return args;
}

std::string matrix(const fs::path& dir, int r) { return read_file(dir / ("matrix[" + std::to_string(r) + "].txt")); }

// Hidden names other than the folder's lock: temporaries left behind.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name != ".vandrel.lock") names.push_back(name);
  }
  return names;
}

// A summary's rows as fields.
std::vector<std::vector<std::string>> rows_of(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::size_t pos = 0;
  while (pos < csv.size()) {
    const std::size_t end = csv.find('\n', pos);
    std::vector<std::string> fields;
    std::size_t at = pos;
    while (true) {
      const std::size_t comma = csv.find(',', at);
      if (comma == std::string::npos || comma > end) {
        fields.push_back(csv.substr(at, end - at));
        break;
      }
      fields.push_back(csv.substr(at, comma - at));
      at = comma + 1;
    }
    rows.push_back(std::move(fields));
    pos = end + 1;
  }
  return rows;
}

struct StopCase {
  const char* name;
  int signal;
};

class StoppedRun : public ::testing::TestWithParam<StopCase> {};

}  // namespace

TEST_P(StoppedRun, KeepsWholeRecordsAndResumesToTheUninterruptedBytes) {
  const StopCase& c = GetParam();
  TempDir ref, d;
  ASSERT_EQ(run_vandrel(into(ref.path(), true)).status, 0);

  const auto stopped = vandrel::test::run_vandrel_interrupted(into(d.path(), false), 10, c.signal);
  EXPECT_EQ(stopped.status, 128 + c.signal) << stopped.err;
  const std::string said = std::string("vandrel: ") + c.name + " received: stopped after replicate ";
  ASSERT_EQ(stopped.err.find(said), 0u) << stopped.err;
  const int last = std::stoi(stopped.err.substr(said.size()));
  EXPECT_GE(last, 10);
  EXPECT_LT(last, kReplicates);
  // The message names the command that goes on.
  EXPECT_NE(stopped.err.find("to go on: "), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find(" --resume\n"), std::string::npos) << stopped.err;
  EXPECT_EQ(leftovers(d.path()), std::vector<std::string>{});

  // The records are whole and hold exactly the replicates whose files are.
  const std::string rows = read_file(d / "s.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), '\n');
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + last);
  EXPECT_EQ(rows, read_file(ref / "s.csv").substr(0, rows.size()));
  const auto m = nlohmann::json::parse(read_file(d / "m.json"));
  ASSERT_EQ(m["runs"].size(), static_cast<std::size_t>(last));
  EXPECT_EQ(m["runs"].back()["replicate"], last);
  EXPECT_EQ(matrix(d.path(), last), matrix(ref.path(), last));
  EXPECT_EQ(matrix(d.path(), last + 1), "");

  // --resume keeps them and makes the rest: one run's bytes.
  std::vector<std::string> resume = into(d.path(), true);
  resume.push_back("--resume");
  const auto resumed = run_vandrel(resume);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto got = rows_of(read_file(d / "s.csv")), want = rows_of(read_file(ref / "s.csv"));
  ASSERT_EQ(got.size(), want.size());
  const auto share = static_cast<std::size_t>(std::find(want[0].begin(), want[0].end(), "new_supplier_share") -
                                              want[0].begin());
  ASSERT_LT(share, want[0].size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    std::vector<std::string> expected = want[r];
    if (r >= 1 && r <= static_cast<std::size_t>(last)) expected[share] = "";  // kept: measured from its file
    EXPECT_EQ(got[r], expected) << "row " << r;
  }
  EXPECT_EQ(read_file(d / "m.json"), read_file(ref / "m.json"));
  for (int r = 1; r <= kReplicates; ++r) ASSERT_EQ(matrix(d.path(), r), matrix(ref.path(), r)) << "replicate " << r;
  EXPECT_EQ(leftovers(d.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Values(StopCase{"SIGINT", SIGINT}, StopCase{"SIGTERM", SIGTERM},
                                           StopCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

TEST(ClosedOutput, EndsTheRunWithAMessageAndNoTemporary) {
  TempDir d;
  const auto res = vandrel::test::run_vandrel_interrupted(into(d.path(), false), 1, 0);
  EXPECT_EQ(res.status, 1) << res.err;
  EXPECT_EQ(res.err, "vandrel: cannot write to standard output: Broken pipe\n");
  EXPECT_EQ(leftovers(d.path()), std::vector<std::string>{});
  // What it finished is recorded whole.
  const std::string rows = read_file(d / "s.csv");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), '\n');
  EXPECT_TRUE(nlohmann::json::parse(read_file(d / "m.json")).is_object());
}
