// End to end: files and sizes chosen to exhaust memory. summarize and
// picture take memory for what a file holds, not for the numbers it or the
// options name; what cannot be had is a message and exit 1, never an
// abort, and nothing already on disk is touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

using vandrel::test::read_file;
using vandrel::test::TempDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space: no limit fits them.
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif

struct Case {
  const char* name;
  std::vector<std::string> args;  // after "vandrel"; the files are in the test's folder
  long limit_kib;                 // address-space limit (ulimit -v) where one can be set
  bool needs_limit;               // the outcome is the limit's (skipped where none can be set)
  int status;
  const char* out;  // must appear on standard output ("" for nothing to check)
  const char* err;  // must appear on standard error ("" for nothing printed)
};

TEST(HostileSizes, MemoryFollowsTheFileAndWhatCannotBeHadIsAMessage) {
  TempDir dir;
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  };
  write("far.txt", "P  A\n1   2147483647\n");  // one link to the last node there is
  write("one.txt", "P  A\n1   5\n");
  write("tall.txt", "P  A\n1   1000000001\n7   1000000003\n");
  write("zeros.bin", std::string(std::size_t{64} << 20, '\0'));
  write("keep.png", "an earlier picture");

  const Case cases[] = {
      {"A inferred from one far supplier", {"summarize", "-P", "3", "far.txt"}, 1 << 20, false, 0,
       "far.txt,3,2147483644,1,1,0,1,1,", ""},
      {"A given far above the links", {"summarize", "-P", "3", "-A", "2000000000", "one.txt"}, 1 << 20, false, 0,
       "one.txt,3,2000000000,1,1,0,1,1,", ""},
      {"picture of far too many suppliers",
       {"picture", "-P", "3", "-A", "2147483644", "--cells-per-pixel", "10000", "-o", "wide.png", "one.txt"},
       // 214749 x 1 cells and the frame around them, at 24 pixels from the
       // top and left, 4 pixels of margin on the right; the customers'
       // label (274 pixels) sets the height.
       1 << 20, false, 0, "(214779 x 342 pixels)", ""},
      {"P beyond the memory left", {"picture", "-P", "1000000000", "-A", "5", "-o", "keep.png", "tall.txt"},
       1 << 20, true, 1, "", "vandrel: tall.txt: not enough memory for its network (P = 1000000000"},
      {"P beyond the memory left, summarize", {"summarize", "-P", "1000000000", "-A", "5", "tall.txt"}, 1 << 20,
       true, 1, "", "vandrel: tall.txt: not enough memory for its network"},
      {"64 MiB of NUL bytes", {"summarize", "-P", "3", "zeros.bin"}, 100 << 10, false, 2, "",
       "vandrel: zeros.bin:1: missing header: the first line must be \"P  A\", found "
       "'\\x00\\x00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_limit && !kCanLimitMemory) continue;
    const std::string limit = kCanLimitMemory ? "ulimit -v " + std::to_string(c.limit_kib) + " && " : "";
    std::vector<std::string> args = {"-c", limit + "exec \"$0\" \"$@\"", vandrel::test::vandrel_binary().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = vandrel::test::run_process("/bin/sh", args, {.cwd = dir.path(), .timeout_seconds = 60});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_LT(r.err.size(), 400u) << "a message, not the file";
    }
    EXPECT_EQ(read_file(dir / "keep.png"), "an earlier picture");
  }
}

// The csv table keeps each waiting replicate's rows as text beside its
// network: at (10^5, 10^5, 10^7) about 50 MB of network and 160 MB of rows.
// The memory check counts both, so a limit that holds the network alone
// refuses the table before a file is made, instead of failing mid-run.
TEST(HostileSizes, TheCsvTablesRowsCountInTheMemoryARunNeeds) {
  if (!kCanLimitMemory) GTEST_SKIP() << "no address-space limit fits the sanitizers";
  TempDir dir;
  const std::vector<std::string> args = {"-c", "ulimit -v 150000 && exec \"$0\" \"$@\"",
                                         vandrel::test::vandrel_binary().string(),
                                         "-P", "100000", "-A", "100000", "-L", "10000000", "-n", "1", "--seed", "1",
                                         "--format", "csv", "-o", "out"};
  const auto r = vandrel::test::run_process("/bin/sh", args, {.cwd = dir.path(), .timeout_seconds = 60});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("need about"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ulimit -v 150000"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "links.csv"));
}

}  // namespace
