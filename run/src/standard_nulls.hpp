#pragma once
// The replicates of a standard null model (null_models.hpp) of compare:
// drawn, measured on several threads and joined in replicate order.

#include <cstdint>
#include <functional>

#include "vandrel/analysis/comparison.hpp"
#include "vandrel/analysis/null_models.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::run {

// Replicates first..last of `sampler` joined to `into` in order, measured by
// `measures` (a table of counts for r2dtable: a cell holding k is k
// repeated links, as a web of counts is read). Independent replicates are
// drawn where they are measured, on `jobs` threads; a chain's (curveball)
// are drawn in order on the calling thread and measured on the jobs. After
// each replicate joins, `committed` is told the number done, on the
// calling thread; once `stop` sees a request, the replicates drawn so far
// join and Stopped leaves with the last of them.
void sample_standard_null(analysis::NullSampler& sampler, std::int32_t first, std::int32_t last, unsigned jobs,
                          const analysis::MeasureList& measures, analysis::NullComparison& into,
                          const std::function<void(std::int64_t)>& committed, const StopOnRequest* stop);

// The measures of one drawn replicate (for tests and the observed web).
std::vector<std::optional<double>> measure_null_web(const analysis::NullWeb& web,
                                                    const analysis::MeasureList& measures);

}  // namespace vandrel::run
