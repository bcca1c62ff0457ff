// The run engine: sequential and parallel runs, ranges, replays and runs
// started from a recorded stream point must all give the networks of one
// plain sequential run, byte for byte, to every sink.

#include "vandrel/simulation/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "vandrel/files/file_sinks.hpp"
#include "vandrel/files/writer.hpp"

namespace fs = std::filesystem;
using vandrel::ClockSource;
using vandrel::Made;
using vandrel::Network;
using vandrel::Replicate;
using vandrel::RunPlan;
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
    // Enough links that skipping a replicate's draws goes through the
    // stream's vector lanes rather than one draw at a time.
    {"long_skips", 50, 300, 5000},
};

// Records what the commit step sees, in the order it sees it.
class Recorder final : public vandrel::Sink {
 public:
  void commit(const Replicate& rep) override { seen.push_back(rep); }
  std::vector<Replicate> seen;
};

struct RunResult {
  std::vector<std::string> files;  // contents of matrix[1..n].txt
  std::string console;
  std::vector<Replicate> records;
  std::vector<Network> networks;   // from the in-memory sink
};

// A clock that moves on by one second at every reading, so that each
// replicate gets its own seed, as in a run that spans many seconds.
ClockSource ticking_clock(std::int64_t start) {
  auto t = std::make_shared<std::int64_t>(start);
  return [t] { return (*t)++; };
}

RunPlan plan_of(const Sizes& s, unsigned jobs, std::int32_t n, ClockSource clock, std::int32_t first = 1) {
  RunPlan plan;
  plan.P = s.P;
  plan.A = s.A;
  plan.L = s.L;
  plan.first = first;
  plan.last = n;
  plan.start = {1, {12345u, 12345u, 12345u, 12345u}};
  plan.clock = std::move(clock);
  plan.jobs = jobs;
  return plan;
}

RunResult run(const RunPlan& plan) {
  TempDir dir;
  vandrel::EdgeListFiles files(dir.path(), plan.first, plan.last);
  files.check();
  files.empty();
  std::ostringstream console;
  vandrel::ProgressLines progress(console);
  Recorder recorder;
  RunResult result;
  vandrel::NetworkSink memory([&](Network&& n) { result.networks.push_back(std::move(n)); });
  vandrel::Sink* sinks[] = {&progress, &files, &recorder, &memory};
  vandrel::run_replicates(plan, sinks);
  for (std::int32_t r = 1; r <= plan.last; ++r) result.files.push_back(read_file(dir / vandrel::matrix_file_name(r)));
  result.console = console.str();
  result.records = recorder.seen;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
  }
  return result;
}

std::int64_t lines_of(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The edge list of an in-memory network, formatted by hand.
std::string text_of(const Network& n) {
  std::string out = "P  A\n";
  for (std::int32_t i = 1; i <= n.P; ++i) {
    for (auto k = n.offsets[static_cast<std::size_t>(i) - 1]; k < n.offsets[static_cast<std::size_t>(i)]; ++k) {
      out += std::to_string(i) + "   " + std::to_string(n.partners[static_cast<std::size_t>(k)]) + "\n";
    }
  }
  return out;
}

}  // namespace

TEST(Engine, EveryJobsCountGivesTheSequentialRunToEverySink) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.name);
    const RunResult one = run(plan_of(s, 1, 10, ticking_clock(1700000000)));
    for (unsigned jobs : {3u, 16u}) {
      const RunResult many = run(plan_of(s, jobs, 10, ticking_clock(1700000000)));
      EXPECT_EQ(many.console, one.console) << "jobs " << jobs;
      for (std::size_t r = 0; r < one.files.size(); ++r) {
        ASSERT_EQ(many.files[r], one.files[r]) << "jobs " << jobs << ", replicate " << r + 1;
      }
      ASSERT_EQ(many.records.size(), one.records.size());
      for (std::size_t r = 0; r < one.records.size(); ++r) {
        EXPECT_EQ(many.records[r].r, one.records[r].r);
        EXPECT_EQ(many.records[r].stats.clock, one.records[r].stats.clock);
        EXPECT_EQ(many.records[r].stats.links, one.records[r].stats.links);
        EXPECT_EQ(many.records[r].stats.capped, one.records[r].stats.capped);
        EXPECT_EQ(many.records[r].stats.new_supplier_steps, one.records[r].stats.new_supplier_steps);
        EXPECT_TRUE(many.records[r].offsets.empty());  // the network is gone by the commit
      }
    }
    // Every record agrees with its file, the progress lines are in order,
    // and the callback received exactly the networks the files hold.
    std::string expected_console;
    ASSERT_EQ(one.networks.size(), one.files.size());
    for (std::size_t r = 0; r < one.files.size(); ++r) {
      EXPECT_EQ(one.records[r].stats.links, lines_of(one.files[r]) - 1);
      EXPECT_EQ(one.networks[r].r, static_cast<std::int32_t>(r + 1));
      EXPECT_EQ(text_of(one.networks[r]), one.files[r]) << "replicate " << r + 1;
      expected_console += "matrix " + std::to_string(r + 1) + "\n";
    }
    EXPECT_EQ(one.console, expected_console);
  }
}

TEST(Engine, ARangeMakesExactlyTheFullRunsReplicates) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(s.name);
    const RunResult full = run(plan_of(s, 1, 12, ticking_clock(1650000000)));
    for (unsigned jobs : {1u, 4u}) {
      const RunResult part = run(plan_of(s, jobs, 12, ticking_clock(1650000000), 8));
      for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(part.files[r], "") << "replicate " << r + 1;
      for (std::size_t r = 7; r < 12; ++r) ASSERT_EQ(part.files[r], full.files[r]) << "replicate " << r + 1;
      // The skipped replicates still reach the sinks, with what their
      // files would have held.
      ASSERT_EQ(part.records.size(), 12u);
      for (std::size_t r = 0; r < 12; ++r) {
        EXPECT_EQ(part.records[r].made, r >= 7 ? Made::assembled : Made::before_range);
        EXPECT_EQ(part.records[r].stats.links, full.records[r].stats.links);
        EXPECT_EQ(part.records[r].stats.capped, full.records[r].stats.capped);
        EXPECT_EQ(part.records[r].stats.libc_seed, full.records[r].stats.libc_seed);
      }
      EXPECT_EQ(part.console, "matrix 8\nmatrix 9\nmatrix 10\nmatrix 11\nmatrix 12\n");
      ASSERT_EQ(part.networks.size(), 5u);
      EXPECT_EQ(part.networks.front().r, 8);
    }
  }
}

// A run that starts from the state x had at replicate 8 makes the same
// replicates 8.. as the run that walked there, without replaying 1..7.
TEST(Engine, AStreamPointStartsARunPartWayWithoutReplay) {
  const Sizes s{"plain", 40, 25, 300};
  RunPlan full = plan_of(s, 1, 12, vandrel::pinned_clock(77));
  vandrel::RNG x(0u);
  x.set_state(full.start.x);
  RunPlan walk = full;
  walk.last = 7;
  std::array<std::uint32_t, 4> at8{};
  {
    // Replicates 1..7 of the walk leave x where replicate 8 starts.
    vandrel::RNG probe(0u);
    probe.set_state(full.start.x);
    vandrel::Simulation sim(probe, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(77));
    sim.cus = s.P;
    sim.sup = s.A;
    sim.l = s.L;
    for (std::int32_t r = 1; r <= 7; ++r) {
      sim.r = r;
      sim.initialization();
      probe.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
    }
    at8 = probe.state();
  }
  const RunResult whole = run(full);
  for (unsigned jobs : {1u, 3u}) {
    RunPlan shard = full;
    shard.first = 8;
    shard.start = {8, at8};
    shard.jobs = jobs;
    const RunResult part = run(shard);
    ASSERT_EQ(part.records.size(), 5u);
    EXPECT_EQ(part.records.front().r, 8);
    for (std::size_t r = 7; r < 12; ++r) EXPECT_EQ(part.files[r], whole.files[r]) << "replicate " << r + 1;
  }
}

TEST(Engine, RecordedClocksReplayARunThatSpannedManySeconds) {
  const Sizes s{"plain", 40, 25, 300};
  const RunResult original = run(plan_of(s, 1, 6, ticking_clock(1600000000)));
  std::vector<std::int64_t> clocks;
  for (const auto& rec : original.records) clocks.push_back(rec.stats.clock);
  ASSERT_EQ(clocks.size(), 6u);
  EXPECT_NE(clocks.front(), clocks.back());
  // A clock that would give other seeds: the recorded values must win.
  RunPlan replay = plan_of(s, 2, 6, ticking_clock(1));
  replay.replicate_clocks = clocks;
  EXPECT_EQ(run(replay).files, original.files);
  // Without them, the networks differ.
  EXPECT_NE(run(plan_of(s, 1, 6, ticking_clock(1))).files, original.files);
}

// Seeding from calendar second T in a fresh process: the four words all
// receive T + 1234567, modulo 2^32, whatever seeding happened before.
TEST(Engine, StreamStartIsTheFirstSeedingOfAProcess) {
  vandrel::RNG other;  // seeding another generator first must not matter
  (void)other;
  for (std::int64_t T : {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{-5}, std::int64_t{1} << 40}) {
    const auto p = vandrel::stream_start(T);
    const std::uint32_t s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(T) + 1234567u);
    EXPECT_EQ(p.replicate, 1);
    EXPECT_EQ(p.x, (std::array<std::uint32_t, 4>{s, s, s, s})) << T;
  }
}

TEST(Engine, ASinkFailureStopsTheRunAndEverySinkCleansUp) {
  class Failing final : public vandrel::Sink {
   public:
    void commit(const Replicate& rep) override {
      if (rep.r == 3) throw std::runtime_error("full");
    }
  };
  for (unsigned jobs : {1u, 4u}) {
    TempDir dir;
    RunPlan plan = plan_of(kSizes[0], jobs, 10, vandrel::pinned_clock(5));
    vandrel::EdgeListFiles files(dir.path(), 1, 10);
    files.check();
    files.empty();
    Failing failing;
    vandrel::Sink* sinks[] = {&files, &failing};
    EXPECT_THROW(vandrel::run_replicates(plan, sinks), std::runtime_error);
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    }
    EXPECT_FALSE(read_file(dir / "matrix[3].txt").empty());  // renamed before the failing sink ran
    EXPECT_TRUE(read_file(dir / "matrix[4].txt").empty());
  }
}

// The progress counters follow each customer as it completes and return to
// zero once the replicate is done, for any jobs count.
TEST(Engine, ProgressCountsTheLinksOfReplicatesInFlight) {
  const Sizes s{"plain", 300, 200, 3000};
  vandrel::RNG x(3u);
  vandrel::Simulation sim(x, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(9));
  sim.cus = s.P;
  sim.sup = s.A;
  sim.l = s.L;
  sim.r = 1;
  std::atomic<std::int64_t> made{0};
  sim.links_made = &made;
  sim.initialization();
  sim.model();
  EXPECT_EQ(made.load(), sim.stats().links);
  EXPECT_GT(made.load(), 0);

  class Probe final : public vandrel::Sink {
   public:
    explicit Probe(const vandrel::RunProgress& p) : progress(p) {}
    void commit(const Replicate&) override {
      leftovers += progress.links_made.load() != 0 || progress.links_expected.load() != 0;
    }
    const vandrel::RunProgress& progress;
    int leftovers = 0;
  };
  for (unsigned jobs : {1u, 4u}) {
    vandrel::RunProgress progress;
    RunPlan plan = plan_of(s, jobs, 6, vandrel::pinned_clock(9));
    plan.progress = &progress;
    Probe probe(progress);
    vandrel::Sink* sinks[] = {&probe};
    vandrel::run_replicates(plan, sinks);
    EXPECT_EQ(progress.links_made.load(), 0);
    EXPECT_EQ(progress.links_expected.load(), 0);
    if (jobs == 1) {
      EXPECT_EQ(probe.leftovers, 0);  // sequentially nothing else is in flight
    }
  }
}
