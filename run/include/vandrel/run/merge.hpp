#pragma once
// Putting a sharded run back together: the shards' manifests become the
// manifest of the whole run and their summaries one summary in replicate
// order, the same bytes a single run would have written. Shards of
// different runs, shards missing and shards that overlap are refused, each
// named.

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/manifest.hpp"
#include "vandrel/run/shard.hpp"

namespace vandrel::run {

struct ShardManifest {
  std::filesystem::path path;
  Manifest manifest;  // with `shard` set
};

// Whether two runs' files have the same format, compression and names.
bool same_names(const OutputNames& a, const OutputNames& b);

// Reads the manifest of a shard. Throws UsageError when it cannot be read
// or was not written by a shard.
ShardManifest read_shard_manifest(const std::filesystem::path& path);

// The shard files that runs given `path` (for --manifest or --summary)
// wrote next to it: every "<stem>.shard-K-of-N<ext>" in its folder, in
// name order.
std::vector<std::filesystem::path> find_shard_files(const std::filesystem::path& path);

// Checks that `shards` are every shard of one run, each complete, and gives
// the manifest that one run would have written. Throws UsageError naming
// the shards at fault.
Manifest merge_manifests(std::vector<ShardManifest> shards);

// The summary of one shard, to merge: the replicates it must hold and,
// when `run` is set, the manifest of the whole run (merge_manifests) that
// its rows must agree with, and the shard's own manifest, for messages.
struct SummaryPart {
  std::filesystem::path path;
  ReplicateRange range;
  const Manifest* run = nullptr;
  std::filesystem::path manifest_path;
};

// One summary from the summaries of the shards, given in shard order with
// the replicates each must hold. Every file must be complete. A summary
// carries no identity of its own, so a part with a `run` is checked row by
// row against it: every row has the header's columns, and its P and A are
// the run's, its links and capped customers those the manifest records for
// that replicate; a summary of another seed or other sizes differs there.
// Throws UsageError naming the file and line at fault; nothing is written.
std::string merge_summaries(const std::vector<SummaryPart>& parts);

// The shard files found beside a name, grouped by how many shards their run
// was split into: more than one group means that the folder holds shards
// of more than one split. Throws UsageError listing the groups then.
void refuse_mixed_splits(const std::vector<ShardManifest>& shards, const std::filesystem::path& manifest);

// A summary's header line and rows, checked: one row for each replicate
// from `first` on, in order. `last` is the last replicate they reach
// (first - 1 when there is none); rows after `upto` are left out. A last
// line without its line end (a run killed while writing it) is refused, or
// with `drop_torn_end` left out.
// Throws UsageError naming the file and line at fault.
struct SummaryRows {
  std::string header;
  std::string rows;
  std::int32_t last = 0;
};
SummaryRows read_summary_rows(const std::filesystem::path& path, std::int32_t first, bool drop_torn_end,
                              std::int32_t upto = std::numeric_limits<std::int32_t>::max());

// What vandrel merge is asked: the shards' manifest (and summary) names, or
// a sweep's folder.
struct MergeOptions {
  std::string manifest;
  std::string summary;
  std::vector<std::string> shards;
  std::string sweep;
  bool quiet = false;
};

// Writes the merged manifest and summary of a run's shards (or a sweep's
// table), after checking every input; returns the exit status. Throws
// UsageError or RunError.
int merge(const MergeOptions& opt, Console& io);

}  // namespace vandrel::run
