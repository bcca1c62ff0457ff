#pragma once
// The null comparison of an observed network, once for every face: the
// command line (`vandrel compare`), Python's and R's compare() hand it
// their arguments and the observed network, and translate the result.
//
// The null replicates are those of the plain run `vandrel -P P -A A -L L
// --seed T -n N`: P and A of the observed network, L its distinct links
// unless given, replicates 1..N of seed T. Each is measured on the thread
// that grew it, and the measures join the comparison in replicate order,
// so that the table does not depend on the jobs.
//
// Everything is checked before it is used: the outputs' names first (none
// may name the observed file, another output, or the kept run's files),
// then the sizes against the memory this process may take, before the
// network, its measures or any replicate is allocated; every output's
// temporary is made before the kept folder is emptied or a replicate is
// grown. The replicates are grown by the one pipeline (pipeline.hpp): the
// request of the plain run, its folder the --keep folder, its summary the
// --null file, the comparison one more sink.
//
// Failures leave as UsageError (refused input: exit 2, a Python
// ValueError), NotEnoughMemory (exit 1, a Python MemoryError), RunError,
// or Stopped when a stop was requested (stop.hpp): the run ends after the
// replicate being committed, with every output whole, and no table.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vandrel/analysis/comparison.hpp"
#include "vandrel/files/cells.hpp"
#include "vandrel/files/observed.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::run {

inline constexpr std::int32_t kMaxNullReplicates = 1000000000;

struct CompareRequest {
  // The observed network in messages: its file, or the face's argument.
  std::string name = "observed";
  // A cell of a matrix holds that many repeated links (see cells.hpp);
  // else any non-zero cell is one link.
  bool counts = false;
  // At least this many customers and suppliers: a network read from
  // labels gets unlinked ones added, never loses any. (An edge list takes
  // them as its sizes when it is read.)
  std::optional<std::int32_t> P, A;
  std::optional<std::int32_t> L;  // default: the observed distinct links
  std::int32_t replicates = 999;  // N, 1..kMaxNullReplicates
  // T; none: the clock, read once and pinned, so that the reported seed
  // repeats these very replicates.
  std::optional<std::int64_t> seed;
  LibcFlavour flavour = LibcFlavour::gnu;
  // Replicates grown at once; 0: one per 2000 links, at most one per
  // hardware thread and what the memory holds.
  unsigned jobs = 0;
  // Outputs, empty for none: a folder that gets the null replicates'
  // network files as the plain run writes them; the measures of every
  // replicate as CSV (the plain run's --summary); the histograms as SVG.
  std::filesystem::path keep, null_rows, picture;
  // The console of the command line: the pipeline's notices (a large
  // --keep) and the message of a stop; none: nothing is printed.
  Console* console = nullptr;
  // SIGINT, SIGTERM and SIGHUP stop the run after a replicate (the command
  // line; the packages call request_stop from their interrupt checks).
  bool catch_signals = false;
  // Once the null is planned, before anything is written or grown, with
  // the seed (the clock's, without one): a note for the user.
  std::function<void(std::int64_t seed)> planned;
  // After each replicate has joined the comparison, on the calling thread,
  // with the number done: a progress line, an interrupt check. It may
  // throw to stop the run; the exception then leaves compare.
  std::function<void(std::int64_t done)> committed;
};

struct CompareResult {
  analysis::NullComparison comparison;
  RunPlan plan;  // sizes, flavour, replicates 1..N, jobs
  std::int64_t seed = 0;
  bool seed_from_clock = false;
};

// A file's comparison, with the network as it was read (form, labels).
struct FileComparison {
  analysis::ObservedNetwork observed;
  CompareResult result;
};

// The network in `path` read as `read` says (its counts are the
// request's), at the request's sizes.
FileComparison compare_file(const std::filesystem::path& path, analysis::ReadOptions read,
                            const CompareRequest& request);
// A network held in memory as links (one grown or read by vandrel).
CompareResult compare_network(const analysis::NetworkView& observed, const CompareRequest& request);
// A matrix held in memory cell by cell (numpy, scipy.sparse, an R matrix
// or Matrix); its sizes and cells are checked before its network is made.
CompareResult compare_cells(const analysis::CellWeb& observed, const CompareRequest& request);

// The command that grows the same null replicates:
// "vandrel -P 6 -A 5 -L 14 --seed 9 -n 30" (and " --libc windows").
std::string null_command(const CompareResult& result);

}  // namespace vandrel::run
