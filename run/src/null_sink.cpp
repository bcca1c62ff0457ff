/*
 * Measures each assembled network and feeds the result to a comparison, with a csv row beside it
 * if rows are wanted. The measuring happens in assembled(), which parks the values and the row in
 * waiting_ under the replicate's number; commit() takes them out and adds them to the comparison
 * and the rows. So a replicate must pass through assembled() before its commit().
 */
#include "vandrel/run/null_sink.hpp"

#include "vandrel/run/run_sinks.hpp"

namespace vandrel::run {

analysis::RunColumns run_columns(const ReplicateStats& stats) {
  analysis::RunColumns run;
  // Without link steps the share keeps the value RunColumns starts with, since there is nothing to
  // divide by.
  if (stats.link_steps > 0)
    run.new_supplier_share = static_cast<double>(stats.new_supplier_steps) / static_cast<double>(stats.link_steps);
  run.capped_customers = stats.capped;
  return run;
}

NullSink::NullSink(analysis::NullComparison& comparison, const analysis::MeasureList& measures, BufferedFile* rows,
                   std::function<void(std::int64_t)> committed)
    : comparison_(comparison), measures_(measures), rows_(rows), committed_(std::move(committed)) {
  if (rows_) rows_->append(analysis::csv_header("replicate"));
}

void NullSink::assembled(const Replicate& rep) {
  Measured m;
  const analysis::NetworkView view = view_of(rep);
  if (rows_ || measures_.summary_columns) {
    // Measured once for both the row and the comparison.
    const analysis::NetworkMeasures measures = analysis::measure(view);
    if (rows_) m.row = analysis::csv_row(std::to_string(rep.r), measures, run_columns(rep.stats));
    if (measures_.summary_columns) m.values = analysis::compared_values(measures);
  }
  if (!measures_.summary_columns) {
    // Counted only if a measure asks for it; otherwise evaluate() gets a null pointer.
    const analysis::CountWeb counts = measures_.needs_counts ? analysis::count_web(view) : analysis::CountWeb{};
    m.values = measures_.evaluate(view, measures_.needs_counts ? &counts : nullptr);
  }
  waiting_.put(rep.r, std::move(m));
}

void NullSink::commit(const Replicate& rep) {
  if (rep.made != Made::assembled) return;  // a comparison's plan assembles every replicate
  const Measured m = waiting_.take(rep.r);
  comparison_.add(m.values);
  if (rows_) rows_->append(m.row);
  if (committed_) committed_(comparison_.replicates());
}

}  // namespace vandrel::run
