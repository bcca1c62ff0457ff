// vandrel plan: one sequential pass over x for a run that is to be split
// into shards, printed as the plan that lets every shard start at once.

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "commands.hpp"
#include "grow.hpp"
#include "numbers.hpp"
#include "vandrel/run/plan.hpp"
#include "vandrel/run/policy.hpp"

#ifndef VANDREL_VERSION
// Used when the build defines no version; it is passed to make_plan with the run's parameters.
#define VANDREL_VERSION "unknown"
#endif

namespace vandrel::app {

namespace {

struct PlanOptions {
  GrowOptions run;
  // The option is required and at least 1, so this 0 does not reach plan() from the command line.
  std::int32_t shards = 0;
};

// Each refusal comes before make_plan, so that a mistaken command is told at once and not after
// the pass over x.
int plan(const PlanOptions& opt, Console& io) {
  const GrowOptions& run = opt.run;
  // Tests that the options were given, not their values: a size of 0 passes here and is left to
  // refuse_sizes.
  if (!(run.P && run.A && run.L)) throw UsageError("vandrel plan needs -P, -A and -L");
  if (!run.seed) {
    throw UsageError("vandrel plan needs --seed T: a run without a seed has clock values that are only known as it runs");
  }
  const Replicates n = parse_replicates(run.replicates);
  if (n.is_range) throw UsageError("vandrel plan splits the run's replicates 1..N: give -n N, not a range");
  const auto flavour = parse_flavour(run.libc);
  if (!flavour) throw UsageError("--libc: expected gnu or windows, got \"" + run.libc + "\"");
  if (const auto refusal = refuse_sizes(*run.P, *run.A, *run.L, *flavour)) throw UsageError(*refusal);
  (void)shard_range({1, n.last}, Shard{1, opt.shards});  // refuses more shards than replicates
  // With ranges refused above, n.last is simply the number of replicates N.
  const Plan p = make_plan(*run.P, *run.A, *run.L, *flavour, *run.seed, n.last, opt.shards, VANDREL_VERSION);
  // Flushed before the test below, since a buffered write may fail only at the flush; a cut-off
  // plan must not end with a success status.
  io.out << plan_text(p) << std::flush;
  if (!io.out) throw RunError("cannot write the plan to standard output");
  return kOk;
}

}  // namespace

Runner add_plan(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "plan",
      "Prints the plan of a run split into N shards: where the generator x stands at each shard's first\n"
      "replicate, found in one pass, so that vandrel --plan FILE --shard K/N starts shard K at once.");
  // Shared with the returned runner, because CLI11 fills these members only after this function
  // has returned.
  auto opt = std::make_shared<PlanOptions>();
  add_run_options(*cli, opt->run);
  decimal(cli->add_option("--shards", opt->shards, "Number of shards N the run's replicates are split into")->required(),
          1, 1000000000)
      ->type_name("N");
  cli->footer("Example:\n  vandrel plan -P 4000 -A 4000 -L 200000 --seed 1766361600 -n 100000 --shards 1000 > plan.json");
  return [opt](Console& io) { return plan(*opt, io); };
}

}  // namespace vandrel::app
