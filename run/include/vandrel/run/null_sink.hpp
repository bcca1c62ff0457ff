#pragma once
// The null replicates of `vandrel compare`, measured where they are grown:
// every measure is taken on the worker thread that assembled the replicate,
// and the values join the comparison (and the optional per-replicate CSV)
// in replicate order, so nothing depends on the number of jobs.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "vandrel/analysis/comparison.hpp"
#include "vandrel/files/buffered_file.hpp"
#include "vandrel/simulation/sink.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"

namespace vandrel::run {

// The columns of a run's summary that only the run knows, from what the
// replicate's assembly counted.
analysis::RunColumns run_columns(const ReplicateStats& stats);

class NullSink final : public Sink {
 public:
  // `rows`, when given, receives the summary header now and one summary row
  // per replicate, the same bytes as a run's --summary. `committed` is told
  // the number of replicates done after each one. `measures` (kept by
  // reference) measures each replicate for the comparison.
  NullSink(analysis::NullComparison& comparison, const analysis::MeasureList& measures, BufferedFile* rows,
           std::function<void(std::int64_t)> committed);
  void assembled(const Replicate& rep) override;
  void commit(const Replicate& rep) override;

 private:
  struct Measured {
    std::vector<std::optional<double>> values;
    std::string row;
  };
  analysis::NullComparison& comparison_;
  const analysis::MeasureList& measures_;
  BufferedFile* rows_;
  std::function<void(std::int64_t)> committed_;
  HeldByReplicate<Measured> waiting_;  // measured, not yet committed
};

}  // namespace vandrel::run
