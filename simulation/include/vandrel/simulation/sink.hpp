#pragma once
// What a run hands to its consumers: one replicate at a time, in replicate
// order, through a small typed interface.

#include <cstdint>
#include <span>

#include "vandrel/simulation/stats.hpp"

namespace vandrel {

// Why a replicate reaches the sinks.
enum class Made {
  before_range,  // before `first`: x was advanced past it, nothing assembled
  kept,          // in the range, but `keep` said it is already there
  assembled,     // assembled in this run
};

// One replicate as the sinks see it. The network (offsets, partners) is
// only present in Sink::assembled; in Sink::commit it is empty.
struct Replicate {
  std::int32_t r = 0;
  std::int32_t P = 0;
  std::int32_t A = 0;
  Made made = Made::assembled;
  // For a replicate that was not assembled, `links` and `capped` are what
  // its assembly would have made (known from the targets) and the
  // counts of link steps are zero.
  ReplicateStats stats;
  // Compressed rows: customer i (1..P) holds partners[offsets[i-1]..offsets[i]),
  // node numbers P+1..P+A, in the order the links were made.
  std::span<const std::int64_t> offsets;
  std::span<const std::int32_t> partners;
};

// A consumer of a run. Every member may throw; the run then stops, every
// sink's end() is called with completed = false, and the error propagates.
class Sink {
 public:
  virtual ~Sink() = default;
  // On the thread that assembled `rep`, right after its assembly, while
  // its network is present. Called concurrently for different replicates
  // when the run has several jobs; must only read `rep` and data of its own
  // that it guards itself. Work that reads the network (formatting a file,
  // measuring) belongs here, so that it runs in parallel.
  virtual void assembled(const Replicate& rep) { (void)rep; }
  // On the run's thread, in replicate order, for every replicate from
  // start.replicate to last, after this sink's own `assembled` for it (a
  // sequential run hands a replicate to each sink in turn; a parallel one
  // calls every sink's `assembled` on the worker first).
  virtual void commit(const Replicate& rep) = 0;
  // Once, on the run's thread, when the run ends; `completed` is false
  // when it stopped on an error.
  virtual void end(bool completed) { (void)completed; }
};

}  // namespace vandrel
