#pragma once
// The run engine: one path from a plan to every consumer of its networks.
//
// A plan names the sizes, the C library generator, the replicate range, how
// x starts and how each replicate's clock is found. The engine walks x in
// replicate order, assembles the replicates of the range (on one thread or
// several, with the same networks either way) and hands every replicate,
// in replicate order, to a list of sinks: edge-list files, summary rows,
// pictures, a manifest, progress lines, or a callback that keeps networks
// in memory. Nothing here knows of the command line or of file names.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/simulation/simulation.hpp"
#include "vandrel/simulation/sink.hpp"

namespace vandrel {

// A replicate that the chosen C library generator cannot assemble faithfully.
class RunRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The four words of x and the replicate they belong to: x holds exactly
// this state when replicate `replicate` starts its initialization.
struct StreamPoint {
  std::int32_t replicate = 1;
  std::array<std::uint32_t, 4> x{};
};

// The state that seeding x from calendar second T gives in a fresh process:
// all four words (T + 1234567) mod 2^32.
StreamPoint stream_start(std::int64_t T);

// How far the replicates being assembled right now have got, for a
// progress display on another thread. Each assembling simulation adds its
// planned links to `links_expected` when it starts and its links to
// `links_made` as each customer completes; both shrink again when the
// replicate is done, so together they describe the work in flight.
struct RunProgress {
  std::atomic<std::int64_t> links_made{0};
  std::atomic<std::int64_t> links_expected{0};
};

struct RunPlan {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::int32_t L = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
  // Replicates first..last are made; those before `first` (back to
  // start.replicate) only advance x.
  std::int32_t first = 1;
  std::int32_t last = 100;
  StreamPoint start;
  // Clock of replicate r: replicate_clocks[r - 1] where given (a replayed
  // run), otherwise whatever `clock` answers when the replicate starts.
  ClockSource clock;
  std::vector<std::int64_t> replicate_clocks;
  // Replicates assembled at the same time; the networks do not depend on it.
  unsigned jobs = 1;
  // Replicates of the range that are not assembled (complete files kept
  // from an interrupted run, say). Asked once per replicate, in order, on
  // the planning thread.
  std::function<bool(std::int32_t r)> keep;
  // Where to report progress inside replicates; none when null.
  RunProgress* progress = nullptr;

  // What `--seed T` means: x where seeding from second T puts it in a fresh
  // process, and every replicate's clock pinned at T.
  void seed_with(std::int64_t T);
};

// An assembled network that owns its links.
struct Network {
  std::int32_t r = 0;
  std::int32_t P = 0;
  std::int32_t A = 0;
  ReplicateStats stats;
  std::vector<std::int64_t> offsets;  // P + 1 entries
  std::vector<std::int32_t> partners;

  // Becomes a copy of the replicate, in the storage it has (a network
  // used again keeps its vectors' room).
  void copy_of(const Replicate& rep) {
    r = rep.r;
    P = rep.P;
    A = rep.A;
    stats = rep.stats;
    offsets.assign(rep.offsets.begin(), rep.offsets.end());
    partners.assign(rep.partners.begin(), rep.partners.end());
  }
};

// Hands every assembled replicate to a callback, in replicate order, as a
// Network of its own. Touches no disk.
class NetworkSink final : public Sink {
 public:
  explicit NetworkSink(std::function<void(Network&&)> take);
  void assembled(const Replicate& rep) override;
  void commit(const Replicate& rep) override;

 private:
  std::function<void(Network&&)> take_;
  class Waiting;
  std::shared_ptr<Waiting> waiting_;
};

// Runs the plan, handing every replicate to `sinks` in the order given.
// Throws std::invalid_argument for a plan that cannot run (sizes out of
// range, first < start.replicate), RunRefused when the Windows generator
// cannot assemble a replicate faithfully, std::bad_alloc when memory runs
// out, and whatever a sink throws.
void run_replicates(const RunPlan& plan, std::span<Sink* const> sinks);

}  // namespace vandrel
