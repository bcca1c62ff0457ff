// vandrel merge: the shards' manifests and summaries as one run's, or the
// summaries of a sweep's points as one table.

#include <CLI/CLI.hpp>

#include <memory>

#include "commands.hpp"
#include "vandrel/run/merge.hpp"

namespace vandrel::app {

Runner add_merge(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "merge",
      "Merges the manifests and summaries of a run's shards into the files one run would have written,\n"
      "or (--sweep) the summaries of a sweep's points into one table.");
  auto opt = std::make_shared<MergeOptions>();
  cli->add_option("--manifest", opt->manifest,
                  "The manifest of the whole run, to write: the --manifest the shards were given")
      ->type_name("FILE");
  cli->add_option("--summary", opt->summary,
                  "The summary of the whole run, to write: the --summary the shards were given\n"
                  "(with --sweep: the table to write, default DIR/summary.csv)")
      ->type_name("FILE");
  cli->add_option("--sweep", opt->sweep, "A sweep's folder (vandrel sweep -o DIR)")->type_name("DIR");
  cli->add_flag("-q,--quiet", opt->quiet, "No line saying what was written");
  cli->add_option("shards", opt->shards,
                  "The shards' manifests (default: every FILE.shard-K-of-N beside --manifest FILE)");
  cli->footer(
      "Examples:\n"
      "  vandrel merge --manifest run/manifest.json --summary run/summary.csv\n"
      "  vandrel merge --sweep sweep");
  return [opt](Console& io) { return merge(*opt, io); };
}

}  // namespace vandrel::app
