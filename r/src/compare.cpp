// compare(): an observed network against null replicates grown at its
// sizes, exactly the plan of `vandrel compare` (and so of the plain run
// `vandrel -P P -A A -L L --seed T -n N`).
//
// Each replicate is measured on the worker that assembled it; its
// measures join the comparison in replicate order on the R thread, which
// also checks for an interrupt, so nothing depends on the number of jobs.

#include <Rcpp.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "vandrel/analysis/comparison.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"
#include "webs.hpp"

using namespace vandrel;

namespace {

class MeasureSink final : public Sink {
 public:
  explicit MeasureSink(analysis::NullComparison& comparison) : comparison_(comparison) {}

  void assembled(const Replicate& rep) override {
    waiting_.put(rep.r, analysis::measure({rep.P, rep.A, rep.offsets, rep.partners}));
  }

  void commit(const Replicate& rep) override {
    if (rep.made != Made::assembled) return;
    comparison_.add(waiting_.take(rep.r));
    Rcpp::checkUserInterrupt();
  }

 private:
  analysis::NullComparison& comparison_;
  HeldByReplicate<analysis::NetworkMeasures> waiting_;
};

Rcpp::NumericVector column(const std::vector<analysis::NullStatistics>& table,
                           std::optional<double> analysis::NullStatistics::*field) {
  Rcpp::NumericVector v(table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    const auto& value = table[k].*field;
    v[static_cast<R_xlen_t>(k)] = value ? *value : NA_REAL;
  }
  return v;
}

}  // namespace

// [[Rcpp::export]]
Rcpp::List cpp_compare(SEXP web, int replicates, double T, std::string libc, double jobs, SEXP links) {
  const analysis::EdgeList observed = r::edges_of(web);
  const analysis::NetworkMeasures measured = analysis::measure(observed.view());

  RunPlan plan;
  plan.P = observed.P;
  plan.A = observed.A;
  if (!Rf_isNull(links)) {
    plan.L = Rcpp::as<int>(links);
  } else if (measured.distinct_pairs > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("web: more distinct links than L can hold");
  } else {
    plan.L = static_cast<std::int32_t>(measured.distinct_pairs);
  }
  plan.flavour = libc == "windows" ? LibcFlavour::windows : LibcFlavour::gnu;
  if (const auto refusal = run::refuse_sizes(plan.P, plan.A, plan.L, plan.flavour)) {
    throw std::invalid_argument("web: " + *refusal);
  }
  const run::JobsChoice choice = run::choose_jobs(static_cast<unsigned>(jobs), plan.P, plan.A, plan.L);
  if (choice.refusal) throw std::runtime_error(*choice.refusal);
  plan.first = 1;
  plan.last = replicates;
  plan.seed_with(static_cast<std::int64_t>(T));
  plan.jobs = choice.jobs;

  analysis::NullComparison comparison(measured);
  MeasureSink sink(comparison);
  Sink* sinks[] = {&sink};
  try {
    run_replicates(plan, sinks);
  } catch (const RunRefused& e) {
    throw std::invalid_argument(std::string(e.what()) + "; use libc = \"gnu\" for this size");
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory for null replicates of this size (P = " + std::to_string(plan.P) +
                             ", A = " + std::to_string(plan.A) + ", L = " + std::to_string(plan.L) + ")");
  }

  const auto measures = analysis::compared_measures();
  const std::vector<analysis::NullStatistics> table = comparison.table();
  Rcpp::CharacterVector names(measures.size());
  Rcpp::NumericVector counts(table.size());
  Rcpp::List null(measures.size());
  for (std::size_t k = 0; k < measures.size(); ++k) {
    names[static_cast<R_xlen_t>(k)] = std::string(measures[k].name);
    counts[static_cast<R_xlen_t>(k)] = static_cast<double>(table[k].replicates);
    const auto values = comparison.values(k);
    Rcpp::NumericVector v(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) v[static_cast<R_xlen_t>(j)] = values[j] ? *values[j] : NA_REAL;
    null[static_cast<R_xlen_t>(k)] = v;
  }
  null.names() = names;
  using S = analysis::NullStatistics;
  Rcpp::List out = Rcpp::List::create(
      Rcpp::_["measure"] = names, Rcpp::_["observed"] = column(table, &S::observed),
      Rcpp::_["replicates"] = counts, Rcpp::_["null_mean"] = column(table, &S::mean),
      Rcpp::_["null_sd"] = column(table, &S::sd), Rcpp::_["z"] = column(table, &S::z),
      Rcpp::_["at_or_above"] = column(table, &S::at_or_above),
      Rcpp::_["at_or_below"] = column(table, &S::at_or_below),
      Rcpp::_["p_two_sided"] = column(table, &S::p_two_sided), Rcpp::_["q2.5"] = column(table, &S::q025),
      Rcpp::_["q50"] = column(table, &S::q50), Rcpp::_["q97.5"] = column(table, &S::q975));
  return Rcpp::List::create(Rcpp::_["table"] = out, Rcpp::_["null"] = null,
                            Rcpp::_["sizes"] = Rcpp::IntegerVector::create(plan.P, plan.A, plan.L));
}
