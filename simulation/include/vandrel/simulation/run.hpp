#pragma once
// A whole run: replicates 1..N of one (P, A, L), each assembled and written
// to its own file, sequentially or on several threads with identical bytes.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <iosfwd>
#include <limits>
#include <vector>

#include "vandrel/random/clock.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace vandrel {

// A replicate that the chosen C library generator cannot assemble faithfully.
class RunRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunConfig {
  std::int32_t P = 0;
  std::int32_t A = 0;
  std::int32_t L = 0;
  std::int32_t replicates = 100;  // the run consists of replicates 1..replicates
  std::int32_t first = 1;         // files are written for replicates first..last;
  std::int32_t last = 100;        // earlier ones only advance the random streams
  std::filesystem::path output_dir = ".";
  LibcFlavour flavour = LibcFlavour::gnu;
  // Clock of each replicate: replicate_clocks[r - 1] where given (a replayed
  // run), otherwise whatever `clock` answers when the replicate starts.
  ClockSource clock;
  std::vector<std::int64_t> replicate_clocks;
  bool resume = false;  // keep replicates whose file is already complete,
  std::int32_t keep_upto = std::numeric_limits<std::int32_t>::max();  // up to this one
  bool quiet = false;   // no "matrix r" progress lines
  unsigned jobs = 1;    // replicates assembled at the same time
};

// What the run reports about each replicate, in replicate order.
struct ReplicateRecord {
  std::int32_t r = 0;
  ReplicateStats stats;
  bool written = false;  // false: before the range, or kept by --resume
  std::any extra;        // whatever RunHooks::inspect returned
};

struct RunHooks {
  // Called for each replicate whose network was assembled, right after its
  // assembly, on the thread that assembled it. May run concurrently for
  // different replicates; must only read the simulation.
  std::function<std::any(const Simulation&)> inspect;
  // Called on the calling thread, in replicate order, once the replicate's
  // file is in place (also for replicates that were not written).
  std::function<void(ReplicateRecord&)> commit;
};

// Creates the output folder if needed and checks that every file of the
// range can be written, without touching the contents of existing files.
// Throws FileError naming the first file that cannot.
void check_output_files(const RunConfig& config);

// Empties the files of the range (with `resume`, only the incomplete ones).
void empty_output_files(const RunConfig& config);

// Runs replicates 1..config.replicates, drawing from `x`, which goes on from
// replicate to replicate exactly as in one sequential run. Progress lines go
// to `console`. Throws RunRefused when, with the Windows generator, a
// replicate's customer 1 wants more links than its values can pick among
// (it would make some of them unreachable for later customers), FileError on a file that cannot be written (files
// already complete stay in place) and std::bad_alloc when memory runs out.
void run_replicates(const RunConfig& config, RNG& x, std::ostream& console, const RunHooks& hooks = {});

// A generous estimate of the memory one assembling simulation needs for
// (P, A, L): its records, its working arrays and its link pool (the targets
// add up to about L, and to at least one link per customer).
std::uint64_t estimated_bytes(std::int32_t P, std::int32_t A, std::int32_t L);

// Number of links the model will make for the initialized simulation
// (customer 1 makes `target`, the others at most A), and how many
// customers are capped at A.
std::int64_t planned_links(const Simulation& sim);
std::int32_t planned_capped(const Simulation& sim);

}  // namespace vandrel
