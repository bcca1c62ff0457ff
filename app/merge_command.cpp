// vandrel merge: the shards' manifests and summaries as one run's, or the
// summaries of a sweep's points as one table.

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "vandrel/run/merge.hpp"
#include "vandrel/run/range_run.hpp"
#include "vandrel/run/sweep.hpp"

namespace vandrel::app {

namespace {

namespace fs = std::filesystem;

struct MergeOptions {
  std::string manifest;
  std::string summary;
  std::vector<std::string> shards;
  std::string sweep;
  bool quiet = false;
};

int merge_shards(const MergeOptions& opt, Console& io) {
  if (opt.manifest.empty()) {
    throw UsageError("vandrel merge needs --manifest FILE: the name the shards were given (or --sweep DIR)");
  }
  std::vector<fs::path> inputs(opt.shards.begin(), opt.shards.end());
  if (inputs.empty()) inputs = find_shard_files(opt.manifest);
  if (inputs.empty()) {
    throw UsageError("no shard manifests named like \"" + opt.manifest + "\" (" +
                     shard_file(opt.manifest, {1, 9}).filename().string() +
                     ", ...) were found; run the shards with --manifest " + opt.manifest);
  }
  std::vector<ShardManifest> shards;
  for (const auto& p : inputs) shards.push_back(read_shard_manifest(p));
  const Manifest merged = merge_manifests(shards);
  const std::int32_t count = shards.front().manifest.shard->count;

  // Everything is checked before anything is written.
  std::string summary;
  if (!opt.summary.empty()) {
    std::vector<std::pair<fs::path, ReplicateRange>> parts;
    for (std::int32_t k = 1; k <= count; ++k) {
      parts.emplace_back(shard_file(opt.summary, {k, count}), shard_range({1, merged.replicates}, {k, count}));
    }
    summary = merge_summaries(parts);
  }
  try {
    write_manifest(opt.manifest, merged);
  } catch (const std::exception& e) {
    throw RunError(e.what());
  }
  if (!opt.summary.empty()) write_whole_file(opt.summary, summary);
  if (!opt.quiet) {
    io.out << "merged " << count << " shard" << (count == 1 ? "" : "s") << " of replicates 1-" << merged.replicates
           << " into " << opt.manifest << (opt.summary.empty() ? "" : " and " + opt.summary) << '\n'
           << std::flush;
  }
  return kOk;
}

int merge_command(const MergeOptions& opt, Console& io) {
  if (opt.sweep.empty()) return merge_shards(opt, io);
  if (!opt.manifest.empty() || !opt.shards.empty()) {
    throw UsageError("--sweep gathers the points' summaries; it takes no --manifest and no shard manifests");
  }
  const fs::path out = opt.summary.empty() ? fs::path(opt.sweep) / "summary.csv" : fs::path(opt.summary);
  const std::string table = merge_sweep(opt.sweep);
  write_whole_file(out, table);
  if (!opt.quiet) io.out << "merged the sweep's points into " << out.string() << '\n' << std::flush;
  return kOk;
}

}  // namespace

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
  return [opt](Console& io) { return merge_command(*opt, io); };
}

}  // namespace vandrel::app
