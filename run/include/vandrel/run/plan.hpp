#pragma once
// The plan of a run split into shards: where x stands when each shard's
// first replicate starts, found in one sequential pass, so that every shard
// starts at once instead of replaying the replicates before it.
//
// The plan is a JSON file that also records the run it belongs to (sizes,
// flavour, seed, replicates) and a checksum over all of that, so a plan
// that was edited, or that is used with other options, is refused instead
// of giving files that belong to no run.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/run/shard.hpp"
#include "vandrel/random/libc_random.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::run {

struct PlanShard {
  ReplicateRange range;
  StreamPoint start;  // start.replicate == range.first
};

struct Plan {
  std::string version;  // of the program that made it
  std::int32_t P = 0, A = 0, L = 0;
  LibcFlavour flavour = LibcFlavour::gnu;
  std::int64_t seed = 0;       // the pinned clock; a plan needs one
  std::int32_t replicates = 0; // the run is replicates 1..replicates
  std::vector<PlanShard> shards;  // shard K is shards[K - 1]

  std::int32_t count() const { return static_cast<std::int32_t>(shards.size()); }
};

// Walks x from the run's start through the replicates before the last
// shard (initialization and the model's count of draws, no assembly) and
// notes its state where each shard begins. The sizes must have been
// checked. `shards` must lie in 1..replicates.
Plan make_plan(std::int32_t P, std::int32_t A, std::int32_t L, LibcFlavour flavour, std::int64_t seed,
               std::int32_t replicates, std::int32_t shards, std::string version);

// The plan as JSON text with its checksum, ending in a line end.
std::string plan_text(const Plan& plan);

// Reads plan text; `source` names it in messages. Throws UsageError when it
// is not a plan, was changed after it was written, or does not hang together.
Plan parse_plan(std::string_view text, const std::string& source);

// Reads a plan file. Throws UsageError (also when it cannot be read).
Plan read_plan(const std::filesystem::path& path);

// The shard the options ask for, checked against the plan: its N must be
// the plan's. Throws UsageError naming both.
const PlanShard& plan_shard(const Plan& plan, Shard shard, const std::string& source);

}  // namespace vandrel::run
