// vandrel merge: the shards' manifests and summaries as one run's, or the
// summaries of a sweep's points as one table.

#include <CLI/CLI.hpp>

#include <memory>

#include "commands.hpp"
#include "compare_tables.hpp"
#include "vandrel/run/merge.hpp"

namespace vandrel::app {

// Registers the merge subcommand and routes the parsed call to one of two functions. The options
// fill two separate shared objects, MergeOptions for runs and sweeps and CompareMerge for a
// compare call, and the returned Runner holds both so that they outlive this function. Whether
// --compare was typed decides the route: then merge_compare runs, otherwise merge.
Runner add_merge(CLI::App& parent) {
  auto* cli = parent.add_subcommand(
      "merge",
      "Merges the manifests and summaries of a run's shards into the files one run would have written,\n"
      "or (--sweep) the summaries of a sweep's points into one table, or (--compare) the shards of a compare call\n"
      "into its --null file, table and picture.");
  auto opt = std::make_shared<MergeOptions>();
  struct CompareMerge {
    std::string null_file, picture;
    bool json = false;
  };
  auto compare = std::make_shared<CompareMerge>();
  auto* compare_option =
      cli->add_option("--compare", compare->null_file,
                      "The --null FILE of a compare call run as shards (compare --shard K/N --null FILE): writes\n"
                      "FILE and prints the table as the one call would")
          ->type_name("FILE");
  cli->add_option("--picture", compare->picture, "With --compare: the call's picture, to write")
      ->type_name("FILE.svg");
  cli->add_flag("--json", compare->json, "With --compare: print the table as JSON");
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
      "  vandrel merge --sweep sweep\n"
      "  vandrel merge --compare null.csv --picture null.svg");
  return [opt, compare, compare_option](Console& io) {
    if (compare_option->count() > 0) {
      // An option that belongs to the other route is refused here, since merge_compare receives
      // just the null file, the JSON flag and the picture. For example, --compare null.csv with
      // --sweep sweep ends in a UsageError before any merging starts.
      if (!opt->manifest.empty() || !opt->summary.empty() || !opt->sweep.empty() || !opt->shards.empty())
        throw UsageError("--compare merges a compare call's shards alone: leave out --manifest, --summary, --sweep "
                         "and shard names");
      return merge_compare(compare->null_file, compare->json, compare->picture, io);
    }
    // Reached without --compare. These two values live in CompareMerge, which merge is not given,
    // so without this test they would be dropped silently.
    if (compare->json || !compare->picture.empty()) throw UsageError("--json and --picture go with --compare");
    return merge(*opt, io);
  };
}

}  // namespace vandrel::app
