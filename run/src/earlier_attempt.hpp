#pragma once
// The one resume rule: what a run keeps of an earlier attempt of itself.
//
// A replicate of the range is kept when its file is complete and it is
// vouched for: with --resume by the user (up to the replicates whose
// clock is known: an unseeded run's recorded ones); for a part of a run
// (a shard, a sweep point, which go on by themselves) by the manifest of
// an earlier attempt of this very part that records it, and by the
// earlier summary's row of it when the part keeps a summary. A part's kept
// rows are carried over, so that every column, what only the assembly
// knew included, is what one uninterrupted run writes; with --resume the
// rows of kept replicates are measured from their files, and what only
// their assembly knew stays empty.

#include <cstdint>
#include <functional>

#include "network_outputs.hpp"
#include "vandrel/run/request.hpp"
#include "vandrel/run/run_sinks.hpp"

namespace vandrel::run {

struct Earlier {
  std::function<bool(std::int32_t)> keep;  // empty: nothing is kept
  CarriedRows rows;
  // A part whose every replicate is kept, with its manifest and summary
  // (if it keeps one) recording them all: there is nothing to do.
  bool complete = false;
};

// Throws UsageError when a part's manifest is in the way: not a manifest,
// or one of another run. `files` must outlive the result.
Earlier earlier_attempt(const RunRequest& request, const NetworkOutputs& files);

}  // namespace vandrel::run
