// vandrel sweep: the options of one point of a grid (run/sweep makes it).

#include <CLI/CLI.hpp>

#include <memory>

#include "commands.hpp"
#include "numbers.hpp"
#include "vandrel/run/sweep.hpp"

namespace vandrel::app {

// Registers the sweep subcommand on the parent parser and returns the closure that runs it.
// Parsing writes the command line's values into one shared options object, which the closure then
// hands to sweep(), so the closure is to be called only after the parser has run; before that it
// would see the defaults.
Runner add_sweep(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "sweep",
      "Makes one point of a grid of (P, A, L): row K of GRID.csv, into DIR/P<P>-A<A>-L<L>/ with its\n"
      "manifest.json and summary.csv. A point that was interrupted goes on where it stopped when the same\n"
      "command runs again; one that is complete is left as it is.");
  // The options are bound by reference and filled after this function has returned, so they cannot
  // be locals. The returned closure's copy of the pointer keeps them alive.
  auto opt = std::make_shared<SweepOptions>();
  cli->add_option("grid", opt->grid,
                  "CSV with a header: columns P, A, L and optionally replicates, seed, libc; one point per row")
      ->required()
      ->check(CLI::Validator(CLI::ExistingFile).description(""))  // the type name says FILE once
      ->type_name("FILE");
  // Kept as text because "auto" is accepted beside a number; no check is attached, so other text
  // gets past the parser too.
  cli->add_option("--task", opt->task, "The row to make, counted from 1; \"auto\": the SLURM array task id")
      ->required()
      ->type_name("K|auto");
  cli->add_option("-o,--output-dir", opt->output_dir, "The sweep's folder")->capture_default_str()->type_name("DIR");
  cli->add_option("-n,--replicates", opt->replicates, "Replicates of a point whose row gives none")
      ->capture_default_str()
      ->type_name("N");
  decimal(cli->add_option("--seed", opt->seed, "Seed of a point whose row gives none"), kSeedMin, kSeedMax)
      ->type_name("T");
  cli->add_option("--libc", opt->libc, "Flavour of a point whose row gives none: gnu or windows")
      ->check(CLI::IsMember({"gnu", "windows"}))
      ->capture_default_str();
  // No default is captured for the help, since it depends on the environment.
  cli->add_option("-j,--jobs", opt->jobs,
                  "Replicates assembled in parallel (default: SLURM_CPUS_PER_TASK in a SLURM job, else one per "
                  "hardware thread)")
      ->transform(decimal_number(1, 1024))
      ->type_name("N");
  cli->add_flag("-q,--quiet", opt->quiet, "No progress lines");
  return [opt](Console& io) { return sweep(*opt, io); };
}

}  // namespace vandrel::app
