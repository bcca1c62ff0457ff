#pragma once
// A part of a seeded run (a shard, or a whole sweep point) that goes on
// where an earlier attempt of the same command stopped.
//
// Its manifest, its summary and its files tell how far it got: the
// replicates that all three record are kept as they are, x is walked past
// them, and the rest are made. The summary's rows of the kept replicates
// are carried over from the earlier attempt, so that every column,
// including what only the assembly knew, is what one uninterrupted run
// writes. A part that is complete is left untouched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vandrel/run/errors.hpp"
#include "vandrel/run/manifest.hpp"
#include "vandrel/run/shard.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::run {

struct RangeRun {
  std::int32_t P = 0, A = 0, L = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
  std::int64_t seed = 0;
  std::int32_t replicates = 0;  // the whole run is 1..replicates
  ReplicateRange range;         // the part this process makes
  StreamPoint start;            // x at a replicate no later than range.first
  std::optional<ManifestShard> shard;
  std::filesystem::path output_dir;
  OutputNames names;               // of the networks' files, one per replicate
  std::filesystem::path manifest;  // empty: none (and nothing to go on from)
  std::filesystem::path summary;   // empty: none
  std::string name;                // "shard 3 of 10", for messages
  unsigned jobs = 1;
  bool quiet = false;
};

// Makes what is missing of the part. Throws UsageError when the manifest
// found there belongs to another run, RunError when the work cannot be done.
int run_range(const RangeRun& part, Console& io);

// Writes `text` to `path` whole: under its temporary name, then renamed.
// Throws RunError.
void write_whole_file(const std::filesystem::path& path, const std::string& text);

}  // namespace vandrel::run
