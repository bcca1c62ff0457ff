// The replicate run: sequential and parallel runs, ranges and replays must
// all give the files of one plain sequential run, byte for byte.

#include "vandrel/simulation/run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/simulation/writer.hpp"

namespace fs = std::filesystem;
using vandrel::ClockSource;
using vandrel::ReplicateRecord;
using vandrel::RNG;
using vandrel::RunConfig;
using vandrel::RunHooks;
using vandrel::test::read_file;
using vandrel::test::TempDir;

namespace {

struct Sizes {
  const char* name;
  std::int32_t P, A, L;
};

// Inputs that exercise the awkward regions: capped customers (targets above
// A), negative targets (L < P), a single supplier, customer 1 repeating.
const Sizes kSizes[] = {
    {"plain", 30, 20, 150}, {"capped", 6, 3, 60},    {"negative_targets", 50, 10, 20},
    {"one_supplier", 8, 1, 30}, {"equal_links", 12, 7, 12}, {"empty", 0, 0, 0},
};

struct RunResult {
  std::vector<std::string> files;  // contents of matrix[1..n].txt
  std::string console;
  std::vector<ReplicateRecord> records;
};

// A clock that moves on by one second at every reading, so that each
// replicate gets its own seed, as in a run that spans many seconds.
ClockSource ticking_clock(std::int64_t start) {
  auto t = std::make_shared<std::int64_t>(start);
  return [t] { return (*t)++; };
}

RunResult run(const Sizes& s, unsigned jobs, std::int32_t n, ClockSource clock, std::int32_t first = 1,
              std::vector<std::int64_t> replicate_clocks = {}) {
  TempDir dir;
  RunConfig config;
  config.P = s.P;
  config.A = s.A;
  config.L = s.L;
  config.replicates = n;
  config.first = first;
  config.last = n;
  config.output_dir = dir.path();
  config.clock = std::move(clock);
  config.replicate_clocks = std::move(replicate_clocks);
  config.jobs = jobs;
  RNG x(12345u);
  std::ostringstream console;
  RunResult result;
  RunHooks hooks;
  hooks.commit = [&](ReplicateRecord& rec) { result.records.push_back(rec); };
  vandrel::check_output_files(config);
  vandrel::empty_output_files(config);
  vandrel::run_replicates(config, x, console, hooks);
  for (std::int32_t r = 1; r <= n; ++r) result.files.push_back(read_file(dir / vandrel::matrix_file_name(r)));
  result.console = console.str();
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
  }
  return result;
}

std::int64_t lines_of(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace

TEST(Run, ParallelRunsGiveTheFilesOfTheSequentialRun) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.name);
    const RunResult one = run(s, 1, 10, ticking_clock(1700000000));
    for (unsigned jobs : {3u, 4u, 16u}) {
      const RunResult many = run(s, jobs, 10, ticking_clock(1700000000));
      EXPECT_EQ(many.console, one.console) << "jobs " << jobs;
      for (std::size_t r = 0; r < one.files.size(); ++r) {
        ASSERT_EQ(many.files[r], one.files[r]) << "jobs " << jobs << ", replicate " << r + 1;
      }
      ASSERT_EQ(many.records.size(), one.records.size());
      for (std::size_t r = 0; r < one.records.size(); ++r) {
        EXPECT_EQ(many.records[r].stats.clock, one.records[r].stats.clock);
        EXPECT_EQ(many.records[r].stats.links, one.records[r].stats.links);
        EXPECT_EQ(many.records[r].stats.capped, one.records[r].stats.capped);
        EXPECT_EQ(many.records[r].stats.new_supplier_steps, one.records[r].stats.new_supplier_steps);
      }
    }
    // Every record agrees with its file, and the progress lines are in order.
    std::string expected_console;
    for (std::size_t r = 0; r < one.files.size(); ++r) {
      EXPECT_EQ(one.records[r].stats.links, lines_of(one.files[r]) - 1);
      expected_console += "matrix " + std::to_string(r + 1) + "\n";
    }
    EXPECT_EQ(one.console, expected_console);
  }
}

TEST(Run, ARangeWritesExactlyTheFullRunsFiles) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.name);
    const RunResult full = run(s, 1, 12, ticking_clock(1650000000));
    for (unsigned jobs : {1u, 4u}) {
      const RunResult part = run(s, jobs, 12, ticking_clock(1650000000), 8);
      for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(part.files[r], "") << "replicate " << r + 1;
      for (std::size_t r = 7; r < 12; ++r) ASSERT_EQ(part.files[r], full.files[r]) << "replicate " << r + 1;
      // The skipped replicates are still reported, with what their files
      // would have held.
      ASSERT_EQ(part.records.size(), 12u);
      for (std::size_t r = 0; r < 12; ++r) {
        EXPECT_EQ(part.records[r].written, r >= 7);
        EXPECT_EQ(part.records[r].stats.links, full.records[r].stats.links);
        EXPECT_EQ(part.records[r].stats.capped, full.records[r].stats.capped);
        EXPECT_EQ(part.records[r].stats.libc_seed, full.records[r].stats.libc_seed);
      }
      EXPECT_EQ(part.console, "matrix 8\nmatrix 9\nmatrix 10\nmatrix 11\nmatrix 12\n");
    }
  }
}

TEST(Run, RecordedClocksReplayARunThatSpannedManySeconds) {
  const Sizes s{"plain", 40, 25, 300};
  const RunResult original = run(s, 1, 6, ticking_clock(1600000000));
  std::vector<std::int64_t> clocks;
  for (const auto& rec : original.records) clocks.push_back(rec.stats.clock);
  ASSERT_EQ(clocks.size(), 6u);
  EXPECT_NE(clocks.front(), clocks.back());
  // A clock that would give other seeds: the recorded values must win.
  const RunResult replayed = run(s, 2, 6, ticking_clock(1), 1, clocks);
  EXPECT_EQ(replayed.files, original.files);
  // Without them, the networks differ.
  const RunResult other = run(s, 1, 6, ticking_clock(1));
  EXPECT_NE(other.files, original.files);
}
