/*
 * Runs one shard of a larger run in this process. grow_shard refuses options that do not go
 * together, fills a RangeRun either from a plan or from the command line, and hands it to
 * run_range, whose result it returns. Both sources then pass the same checks on output format,
 * sizes and jobs, so nothing is started for a request that fails them.
 */
#include "vandrel/run/shard_run.hpp"

#include "vandrel/run/plan.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/run/range_run.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/files/formats.hpp"

namespace vandrel::run {

int grow_shard(const GrowOptions& opt, Console& io) {
  if (opt.shard.empty()) {
    throw UsageError("--plan makes one shard of the run: give --shard K/N, or --shard auto in a SLURM array job");
  }
  if (!opt.replay.empty()) {
    throw UsageError("--shard and --replay do not go together: make the shards with --seed, or with a plan");
  }
  if (!opt.picture.empty()) {
    throw UsageError(
        "--picture does not go with --shard (the degree plot pools the replicates of one process); draw pictures of "
        "the shards' files with vandrel picture");
  }
  const Shard shard = parse_shard(opt.shard, process_environment());

  RangeRun part;
  if (!opt.plan.empty()) {
    // A libc of "gnu" counts as not given, so it passes here beside a plan; the flavour comes from
    // the plan either way.
    if (opt.P || opt.A || opt.L || opt.seed || opt.libc != "gnu" || opt.replicates_given) {
      throw UsageError("--plan takes P, A, L, the seed, the flavour and the replicates from the plan; do not give them too");
    }
    const Plan plan = read_plan(opt.plan);
    const PlanShard& ps = plan_shard(plan, shard, opt.plan);
    part.P = plan.P;
    part.A = plan.A;
    part.L = plan.L;
    part.flavour = plan.flavour;
    part.seed = plan.seed;
    part.replicates = plan.replicates;
    // The plan holds the range and the start of each shard, so neither is worked out again here.
    part.range = ps.range;
    part.start = ps.start;
  } else {
    if (!(opt.P && opt.A && opt.L)) throw UsageError("--shard needs -P, -A and -L (or --plan)");
    if (!opt.seed) {
      throw UsageError(
          "--shard needs --seed T (or --plan): without a seed, the clock value of each replicate before the shard is "
          "only known once it has run");
    }
    const Replicates n = parse_replicates(opt.replicates);
    if (n.is_range) throw UsageError("--shard splits the run's replicates 1..N: give -n N, not a range");
    const auto flavour = parse_flavour(opt.libc);
    if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + opt.libc + "\"");
    part.P = *opt.P;
    part.A = *opt.A;
    part.L = *opt.L;
    part.flavour = *flavour;
    part.seed = *opt.seed;
    part.replicates = n.last;
    // Also refuses more shards than there are replicates.
    part.range = shard_range({1, n.last}, shard);
    // Depends on the seed alone, so each shard of a run made with --seed is given the same start,
    // wherever its own range begins.
    part.start = stream_start(*opt.seed);
  }
  // The names are read for the whole run 1..N and not for this shard's range, so that the shards
  // of one run get the same naming.
  part.names = read_names(opt, Replicates{1, part.replicates, false});
  if (!part.names.per_replicate()) {
    throw UsageError(
        "--format csv writes one table for a run and does not go with --shard; give the shards --format edges or "
        "matrix");
  }
  if (const auto refusal = refuse_sizes(part.P, part.A, part.L, part.flavour)) throw UsageError(*refusal);
  if (part.names.format == Format::matrix) {
    if (const auto refusal = refuse_matrix_size(part.P, part.A)) throw UsageError(*refusal);
  }
  // default_jobs may pass on 0 when nothing was asked for outside SLURM; choose_jobs then settles
  // the number from the sizes. A refusal here is a RunError, unlike the UsageErrors above.
  const JobsChoice jobs = choose_jobs(default_jobs(opt.jobs), part.P, part.A, part.L);
  if (jobs.refusal) throw RunError(*jobs.refusal);

  part.shard = ManifestShard{shard.index, shard.count, part.range.first, part.range.last};
  part.output_dir = opt.output_dir;
  // The shards may share an output folder, so the manifest and the summary get the shard's number
  // in their names; otherwise the shards would all name the same file.
  if (!opt.manifest.empty()) part.manifest = shard_file(opt.manifest, shard);
  if (!opt.summary.empty()) part.summary = shard_file(opt.summary, shard);
  part.name = describe(shard);
  part.jobs = jobs.jobs;
  part.quiet = opt.quiet;
  return run_range(part, io);
}

}  // namespace vandrel::run
