#pragma once
// The one resume rule: what a run keeps of an earlier attempt of itself.
//
// A replicate of the range is kept when its file is complete and it is
// vouched for: by the manifest of an earlier attempt of this run that
// records it, or, with --resume, by the user (up to the replicates whose
// clock is known). A part of a run (Resume::records) that keeps a summary
// keeps only replicates whose rows that summary holds too. A kept
// replicate's summary row is carried over from the earlier summary when
// the manifest vouches for it and the summary holds it, so that every
// column, what only its assembly knew included, is what one uninterrupted
// run writes; otherwise it is measured from its file.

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

// Throws UsageError when the request's manifest is in the way: not a
// manifest, or one of another run (for a part, which goes on by its
// records alone; with --resume such a manifest is replaced). `files` must
// outlive the result.
Earlier earlier_attempt(const RunRequest& request, const NetworkOutputs& files);

}  // namespace vandrel::run
