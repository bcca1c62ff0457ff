#pragma once
// The null comparison of an observed network, once for every face: the
// command line (`vandrel compare`), Python's and R's compare() hand it
// their arguments and the observed network, and translate the result.
//
// One or several null models per call, each with N replicates:
//   assembly   the replicates of the plain run `vandrel -P P -A A -L L
//              --seed T -n N`: P and A of the observed network, L its
//              distinct links unless given, replicates 1..N of seed T;
//   r00, r0, c0, curveball, r2dtable
//              the standard null models of null_models.hpp, replicates
//              1..N of seed T (their streams are those of NullSampler).
// Each replicate is measured on the thread that made it, and the measures
// join the comparison in replicate order, so that the table does not
// depend on the jobs. The binary models (r00, r0, c0, curveball) keep
// totals of the web's 0/1 pattern, and their observed values are the
// measures of that pattern (a repeated link counts once); assembly and
// r2dtable compare the web as read, repeated links and all. r2dtable draws
// tables of counts and refuses a web whose every pair is linked once.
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
#include <string_view>
#include <vector>

#include "vandrel/analysis/comparison.hpp"
#include "vandrel/files/cells.hpp"
#include "vandrel/files/observed.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/run/errors.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::run {

inline constexpr std::int32_t kMaxNullReplicates = 1000000000;

// The null models a comparison can take, named as every face names them.
enum class NullChoice { assembly, r00, r0, c0, curveball, r2dtable };
// "assembly", "r00", "r0", "c0", "curveball", "r2dtable".
std::string_view null_choice_name(NullChoice choice);
std::optional<NullChoice> parse_null_choice(std::string_view word);
// A comma list of those words ("r00,curveball"), each once; throws
// UsageError naming an unknown or repeated word and listing the known ones.
std::vector<NullChoice> parse_null_choices(std::string_view list);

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
  std::int32_t replicates = 999;  // N, 1..kMaxNullReplicates, for every null model
  // The null models, each once, in the order of the result's tables.
  std::vector<NullChoice> null_models{NullChoice::assembly};
  // curveball's trades before replicate 1 and between replicates (none:
  // 100 P and 5 P, see null_models.hpp); refused without curveball.
  std::optional<std::int64_t> burn_in, thin;
  // The side the p column tests (p_value in comparison.hpp).
  analysis::Alternative alternative = analysis::Alternative::two_sided;
  // What is measured; none: compared_default().
  std::optional<analysis::MeasureList> measures;
  // A shard of the call: only replicates first..last (of 1..N) of every
  // null model, each the very replicate the whole call draws (curveball's
  // chain runs from the observed web through the replicates before
  // `first`). The result's comparisons then hold those alone, and the
  // --null rows (null_rows) are theirs, numbered as in the whole call;
  // keep and picture are refused.
  std::optional<ReplicateRange> range;
  // T; none: the clock, read once and pinned, so that the reported seed
  // repeats these very replicates.
  std::optional<std::int64_t> seed;
  LibcFlavour flavour = LibcFlavour::gnu;
  // Replicates grown at once; 0: one per 2000 links, at most one per
  // hardware thread and what the memory holds.
  unsigned jobs = 0;
  // Outputs, empty for none: a folder that gets the assembly null's
  // replicates' network files as the plain run writes them (refused
  // without assembly); the measures of every replicate as CSV (with only
  // the assembly null, the plain run's --summary; else null_values_csv of
  // comparison.hpp); the histograms as SVG (with only assembly,
  // comparison_svg, else comparisons_svg).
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

// One null model's comparison.
struct ModelComparison {
  NullChoice model = NullChoice::assembly;
  analysis::NullComparison comparison;
  // curveball: the trades taken before replicate 1 and between replicates.
  std::int64_t burn_in = 0, thin = 0;
};

struct CompareResult {
  // One per null model of the request, in its order.
  std::vector<ModelComparison> comparisons;
  // The observed web's measures, as read.
  analysis::NetworkMeasures observed;
  analysis::Alternative alternative = analysis::Alternative::two_sided;
  RunPlan plan;  // sizes, flavour, replicates 1..N, jobs (L: the assembly null's)
  std::int64_t seed = 0;
  bool seed_from_clock = false;

  // The comparison of `model`; throws std::out_of_range when not asked for.
  const analysis::NullComparison& of(NullChoice model) const;
  // The comparisons named for the writers of comparison.hpp.
  std::vector<analysis::NamedComparison> named() const;
  // Whether the tables take the one-null form (comparison_csv): only the
  // assembly null, tested two-sided.
  bool one_null_form() const;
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

// The observed network of compare_file: the file read as `read` says, at
// the request's sizes (unlinked customers or suppliers added to a network
// read from labels), with compare_file's refusals. A face that sends the
// web elsewhere (Python's shards on a Dask cluster, whose workers may not
// see the file) reads it once so and compares the network.
analysis::ObservedNetwork read_compared(const std::filesystem::path& path, analysis::ReadOptions read,
                                        const CompareRequest& request);

// One shard of a call: the result of the call with `range` as its
// request's range.
struct CompareShard {
  ReplicateRange range;
  CompareResult result;
};

// The shards of one call, in any order, as the whole call: every model's
// null values joined in replicate order into one comparison, so that its
// table, null values and picture are those of the call on one machine
// (the statistics are taken of the same doubles in the same order). The
// result's other parts are the first shard's. Throws UsageError when the
// shards are not of one call (models, trades, measures, observed values,
// sizes, seed, replicates or alternative differ) or do not hold every
// replicate 1..N once.
CompareResult merge_shards(std::vector<CompareShard> shards);

// The title of the picture of a comparison of the web named `name`.
std::string picture_title(const CompareResult& result, std::string_view name);

// The command that grows the same assembly null replicates:
// "vandrel -P 6 -A 5 -L 14 --seed 9 -n 30" (and " --libc windows").
std::string null_command(const CompareResult& result);

}  // namespace vandrel::run
