#pragma once
// The state of one network simulation and its three operations.
//
// initialization(), model() and writematrix() take no arguments: they meet
// only in this object, exactly as the assembly rules describe them. Nothing
// here is global, so two simulations can live side by side (tests, parallel
// replicates). The random sources and the clock are handed in.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <variant>
#include <vector>

#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/large_pages.hpp"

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
};

// What one replicate did, for progress reports, manifests and summaries.
struct ReplicateStats {
  std::int64_t clock = 0;         // calendar second the replicate was seeded from
  std::uint32_t libc_seed = 0;    // seed handed to the C library generator
  std::int64_t links = 0;         // edge lines written
  std::int64_t link_steps = 0;    // link steps of customers 2..P
  std::int64_t new_supplier_steps = 0;  // of which took a supplier nobody had
  // Customers 2..P whose target exceeded A: such a customer stops once it
  // holds every supplier, since no partner is left that it could take.
  std::int32_t capped = 0;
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
  std::int32_t number = 100;  // replicates
  std::int32_t r = 0;         // current replicate, 1..number

  // Indexed from 1; element 0 is never used.
  std::vector<CustomerRecord> customer;
  std::vector<SupplierRecord> supplier;
  std::vector<float> z;

  RNG& x;

  // One replicate: prepare the populations, grow the network, write it.
  void initialization();
  void model();
  void writematrix();

  // After initialization(): the number of exponential draws that model()
  // will take from `x`, one per link step of customers 2..P. A runner that
  // skips the assembly of a replicate advances `x` by this many REXP()
  // calls to stay on the same stream.
  std::int64_t model_draws() const;

  // The C library generator in use and its state, for tests that replay a
  // replicate from the same point of both streams.
  LibcFlavour flavour() const noexcept { return flavour_; }
  const GnuRandom& gnu_random() const noexcept { return gnu_; }
  const WindowsRand& windows_rand() const noexcept { return windows_; }

  // Where writematrix() writes: progress lines and the replicate's file.
  std::ostream* console = nullptr;
  std::filesystem::path output_dir = ".";

  ReplicateStats stats;

  // From how many links on model() fetches the entries of coming attempts
  // ahead. A matter of speed only: the picks are the same either way (tests
  // force both paths).
  std::int64_t fetch_ahead_links = std::int64_t{1} << 18;

 private:
  template <class Libc>
  void initialization_with(Libc& g);
  template <class Libc, bool FetchAhead>
  void model_with(Libc& g);
  // Sorts the customers' draws ascending, exactly as std::sort would.
  void sort_fitness(float* v, std::size_t n);
  // Points every customer's `link` into pool_, growing it if this
  // replicate's targets need more room than any replicate before. Done when
  // the assembly starts, so it always matches the targets it works from.
  // Returns the number of link entries laid out.
  std::int64_t size_link_storage();

  LibcFlavour flavour_;
  ClockSource clock_;
  GnuRandom gnu_;
  WindowsRand windows_;
  // Storage behind every customer's `link`: a leading spare element (so
  // that link[0] stays inside), then each customer's entries in turn.
  std::vector<std::int32_t, LargePageAllocator<std::int32_t>> pool_;

  // Working data of model(), kept between replicates so that a replicate
  // allocates nothing once the sizes have been reached.
  std::vector<std::int32_t> held_;   // held_[s] == i: customer i holds supplier s
  std::vector<std::int32_t> free_;   // Fenwick tree over the suppliers with no link
  struct Hot {                       // what a preferential attempt reads of customer m
    const std::int32_t* link;
    std::uint32_t degree;
    std::uint64_t magic;             // for the remainder by `degree` without a division
  };
  std::vector<Hot> hot_;
  std::vector<std::uint32_t> sort_keys_;  // scratch of sort_fitness
};

}  // namespace vandrel
