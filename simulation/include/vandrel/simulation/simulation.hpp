#pragma once
// The state of one network simulation and its three operations.
//
// initialization(), model() and writematrix() take no arguments: they meet
// only in this object, exactly as the assembly rules describe them. Nothing
// here is global, so two simulations can live side by side (tests, parallel
// replicates). The random sources and the clock are handed in.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/platform/large_pages.hpp"
#include "vandrel/simulation/sink.hpp"
#include "vandrel/simulation/stats.hpp"

namespace vandrel {

struct CustomerRecord {
  float fitness = 0.0f;     // sorted uniform draw; non-decreasing with the index
  float strength = 0.0f;    // fitness times an exponential draw
  std::int32_t degree = 0;  // links held so far; used length of `link`
  std::int32_t target = 0;  // links wanted; below 1 asks for none
  // Node numbers of the partners: link[1] .. link[degree], in the order the
  // links were made (link[0] is never used). Points into the simulation's
  // link pool, which is sized from the targets of the replicate.
  std::int32_t* link = nullptr;
};

struct SupplierRecord {
  std::int32_t degree = 0;  // links made to this supplier
  // The latest customer to link it while model() runs. Customers link in
  // order, so customer i holds the supplier exactly when holder == i; kept
  // beside the degree because a preferential pick reads both.
  std::int32_t holder = 0;
};

class Simulation {
 public:
  // `x` must outlive the simulation; it runs on from replicate to replicate.
  Simulation(RNG& x, LibcFlavour flavour, ClockSource clock);

  // The numbers typed by the user.
  std::int32_t cus = 0;  // P, customers: nodes 1..P
  std::int32_t sup = 0;  // A, suppliers: nodes P+1..P+A
  std::int32_t l = 0;    // L, links asked for
  // Derived in initialization.
  float c = 0.0f;
  float betaa = 0.0f;
  std::int32_t r = 0;  // current replicate

  // Indexed from 1; element 0 is never used.
  std::vector<CustomerRecord> customer;
  std::vector<SupplierRecord> supplier;
  std::vector<float> z;

  RNG& x;

  // Where writematrix() hands the finished network: the run's sinks, each
  // told of the replicate (assembled, then commit) in this order.
  std::span<Sink* const> matrix;

  // One replicate: prepare the populations, grow the network, hand it on.
  void initialization();
  void model();
  void writematrix();

  // The rule every count of links follows: customer 1 takes its whole
  // target (repeats allowed), a later customer at most one link per
  // supplier, nobody links without suppliers, and a target below 1 asks for
  // none. After initialization(), the links customer i will hold once
  // model() has run.
  std::int64_t links_of(std::int32_t i) const;
  // Customers 2..P whose target exceeds A (they stop at A links).
  std::int32_t capped_customers() const;
  // Links of the whole replicate, and of customers 2..P alone (one
  // exponential draw each in model()).
  std::int64_t planned_links() const;

  // After initialization(): the number of exponential draws that model()
  // will take from `x`, one per link step of customers 2..P. A runner that
  // skips the assembly of a replicate advances `x` by this many REXP()
  // calls to stay on the same stream.
  std::int64_t model_draws() const;

  // After model(): what the replicate did, and its network as compressed
  // rows (customer i holds partners()[offsets()[i-1] .. offsets()[i])).
  const ReplicateStats& stats() const noexcept { return stats_; }
  std::span<const std::int64_t> offsets() const noexcept { return offsets_; }
  std::span<const std::int32_t> partners() const noexcept;
  // The replicate as sinks see it: its number, sizes, stats and network.
  Replicate replicate() const;

  // The C library generator in use and its state, for tests that replay a
  // replicate from the same point of both streams.
  LibcFlavour flavour() const noexcept { return flavour_; }
  const GnuRandom& gnu_random() const noexcept { return gnu_; }
  const WindowsRand& windows_rand() const noexcept { return windows_; }

  // When set, initialization() takes the customers' sorted draws from here
  // (P values, as the sort leaves them in z[1..P]) instead of drawing and
  // sorting them: everything that depends on x then comes out as usual, but
  // the C library generator is not where the replicate's model() needs it.
  // For a runner that only follows x (the planner of a parallel run, which
  // has the draws made ahead on another thread).
  const float* drawn_fitness = nullptr;

  // From how many links on model() fetches the link entries of coming
  // attempts ahead. A matter of speed only: the picks are the same either
  // way (tests force both paths).
  std::int64_t fetch_ahead_links = std::int64_t{1} << 11;

  // When set, model() adds each customer's links to it as the customer
  // completes (one relaxed addition per customer), for progress displays.
  std::atomic<std::int64_t>* links_made = nullptr;

 private:
  template <class Libc>
  void initialization_with(Libc& g);
  template <class Libc, bool FetchAhead>
  void model_with(Libc& g);
  // Sorts the customers' draws ascending, exactly as std::sort would.
  void sort_fitness(float* v, std::size_t n);
  // Points every customer's `link` into pool_, growing it if this
  // replicate's targets need more room than any replicate before, and sets
  // offsets_ to the rows the customers will fill. Done when the assembly
  // starts, so it always matches the targets it works from. Returns the
  // number of link entries laid out.
  std::int64_t size_link_storage();

  ReplicateStats stats_;
  // P + 1 entries from the start of model(): customer i's entries are
  // pool_[offsets_[i-1] + 1 .. offsets_[i]], final as soon as customer i has
  // linked (what a preferential attempt reads of an earlier customer).
  std::vector<std::int64_t> offsets_;
  LibcFlavour flavour_;
  ClockSource clock_;
  GnuRandom gnu_;
  WindowsRand windows_;
  // Storage behind every customer's `link`: a leading spare element (so
  // that link[0] stays inside), then each customer's entries in turn.
  std::vector<std::int32_t, LargePageAllocator<std::int32_t>> pool_;

  // Working data, kept between replicates so that a replicate allocates
  // nothing once the sizes have been reached: the second buffer of
  // sort_fitness in initialization(), then the Fenwick tree over the
  // suppliers with no link in model(). One array serves both, as the two
  // never overlap in time.
  std::vector<std::uint32_t> scratch_;
};

}  // namespace vandrel
