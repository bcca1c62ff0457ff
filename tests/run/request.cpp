// What a request means for the stream, the same for every face: with a
// seed the clock is pinned, without one x is seeded from the clock at the
// start and every replicate reads the clock when it starts (as the command
// line always did; Python and R build their runs from the same request).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vandrel/run/request.hpp"
#include "vandrel/simulation/engine.hpp"

namespace {

using vandrel::ClockSource;
using vandrel::Network;
using vandrel::run::RunRequest;

// A clock that moves on by one second at every reading, as in a run that
// spans many seconds.
ClockSource ticking_clock(std::int64_t start) {
  auto t = std::make_shared<std::int64_t>(start);
  return [t] { return (*t)++; };
}

RunRequest request_of(std::int32_t replicates) {
  RunRequest req;
  req.P = 30;
  req.A = 20;
  req.L = 150;
  req.replicates = replicates;
  req.range = {1, replicates};
  return req;
}

std::vector<Network> grown(const vandrel::RunPlan& plan) {
  std::vector<Network> out;
  vandrel::NetworkSink sink([&out](Network&& n) { out.push_back(std::move(n)); });
  vandrel::Sink* sinks[] = {&sink};
  vandrel::run_replicates(plan, sinks);
  return out;
}

}  // namespace

TEST(Request, WithoutASeedEveryReplicateReadsTheClockWhenItStarts) {
  RunRequest req = request_of(4);
  req.unseeded(ticking_clock(1700000000));
  // x took the first reading, before any replicate.
  EXPECT_EQ(req.x_clock, 1700000000);
  EXPECT_FALSE(req.seed.has_value());
  const std::vector<Network> networks = grown(req.plan(1));
  ASSERT_EQ(networks.size(), 4u);
  std::vector<std::int64_t> clocks;
  for (const Network& n : networks) {
    clocks.push_back(n.stats.clock);
    EXPECT_EQ(n.stats.libc_seed, static_cast<std::uint32_t>(static_cast<std::uint64_t>(n.stats.clock) *
                                                            static_cast<std::uint64_t>(n.r)));
  }
  // One reading per replicate, in replicate order: never one pinned value.
  EXPECT_EQ(clocks, (std::vector<std::int64_t>{1700000001, 1700000002, 1700000003, 1700000004}));

  // Its manifest's clocks replay it: the same x, the recorded clock of
  // each replicate.
  RunRequest replay = request_of(4);
  replay.x_clock = req.x_clock;
  replay.start = vandrel::stream_start(req.x_clock);
  replay.replicate_clocks = clocks;
  replay.replayed = true;
  replay.clock = ticking_clock(1);  // never read
  const std::vector<Network> again = grown(replay.plan(3));
  ASSERT_EQ(again.size(), networks.size());
  for (std::size_t k = 0; k < again.size(); ++k) {
    EXPECT_EQ(again[k].partners, networks[k].partners) << "replicate " << k + 1;
    EXPECT_EQ(again[k].stats.clock, networks[k].stats.clock) << "replicate " << k + 1;
  }
}

TEST(Request, ASeedPinsTheClockOfEveryReplicateAndStartsXFromIt) {
  RunRequest req = request_of(3);
  req.unseeded(ticking_clock(5));
  req.seeded(1234);  // the seed wins over an earlier unseeded()
  EXPECT_EQ(req.x_clock, 1234);
  EXPECT_EQ(req.start.x, vandrel::stream_start(1234).x);
  for (const Network& n : grown(req.plan(2))) EXPECT_EQ(n.stats.clock, 1234) << "replicate " << n.r;
  // Two runs of one seed are the same stream; an unseeded run is of its
  // own process.
  RunRequest other = request_of(3);
  other.seeded(1234);
  EXPECT_EQ(req.identity(), other.identity());
  RunRequest unseeded = request_of(3);
  unseeded.unseeded(ticking_clock(1234));
  EXPECT_NE(unseeded.identity(), req.identity());
}
