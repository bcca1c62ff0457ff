#pragma once
// The main job for one shard of a run (--shard, --plan).

#include "vandrel/run/errors.hpp"
#include "vandrel/run/grow.hpp"

namespace vandrel::run {

// Makes shard K of N: with --plan from the state the plan recorded, without
// one by walking x from the seed. Its manifest and summary are named per
// shard (shard_file), and an interrupted shard goes on where it stopped
// when the same command runs again.
int grow_shard(const GrowOptions& opt, Console& io);

}  // namespace vandrel::run
