// vandrel._vandrel.compare: an observed network against null replicates
// grown at its sizes, measured on the threads that grow them and gathered
// in replicate order, so that the table does not depend on the jobs.
// The plan is that of `vandrel compare`: P and A of the observed network,
// L its distinct links, replicates 1..N of seed T.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "network_core.hpp"
#include "vandrel/run/policy.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/simulation/engine.hpp"
#include "vandrel/simulation/held_by_replicate.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

struct Interrupted {};

// Measures each replicate where it was assembled; adds them in order.
class MeasuredNull final : public Sink {
 public:
  explicit MeasuredNull(analysis::NullComparison& comparison) : comparison_(comparison) {}
  void assembled(const Replicate& rep) override {
    waiting_.put(rep.r, analysis::measure({rep.P, rep.A, rep.offsets, rep.partners}));
  }
  void commit(const Replicate& rep) override {
    if (rep.made != Made::assembled) return;
    comparison_.add(waiting_.take(rep.r));
    // Ctrl-C stops the run (commit runs on the calling thread); the
    // KeyboardInterrupt stays set and is raised once the run has ended.
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) throw Interrupted{};
  }

 private:
  analysis::NullComparison& comparison_;
  HeldByReplicate<analysis::NetworkMeasures> waiting_;
};

py::object value(const std::optional<double>& v) { return v ? py::cast(*v) : py::none(); }

py::tuple compare(const NetworkCore& observed, std::int32_t replicates, std::int64_t seed, const std::string& libc,
                  unsigned jobs, std::optional<std::int32_t> L) {
  if (observed.links() == 0) throw std::invalid_argument("the network has no links, so there is nothing to compare");
  const analysis::NetworkMeasures measured = analysis::measure(observed.view());
  RunPlan plan;
  plan.P = observed.P;
  plan.A = observed.A;
  if (L) {
    plan.L = *L;
  } else if (measured.distinct_pairs > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("more distinct links than L can hold");
  } else {
    plan.L = static_cast<std::int32_t>(measured.distinct_pairs);
  }
  plan.flavour = parse_flavour(libc).value_or(LibcFlavour::gnu);
  if (const auto refusal = run::refuse_sizes(plan.P, plan.A, plan.L, plan.flavour)) throw std::invalid_argument(*refusal);
  const run::JobsChoice chosen = run::choose_jobs(jobs, plan.P, plan.A, plan.L);
  if (chosen.refusal) throw std::invalid_argument(*chosen.refusal);
  plan.first = 1;
  plan.last = replicates;
  plan.seed_with(seed);
  plan.jobs = chosen.jobs;

  analysis::NullComparison comparison(measured);
  try {
    py::gil_scoped_release unlocked;
    MeasuredNull sink(comparison);
    Sink* sinks[] = {&sink};
    run_replicates(plan, sinks);
  } catch (const Interrupted&) {
    throw py::error_already_set();
  }

  // The table of `vandrel compare`, column by column.
  const auto measures = analysis::compared_measures();
  const auto table = comparison.table();
  py::list names, observed_values, counts, mean, sd, z, above, below, p, q025, q50, q975;
  py::dict null;
  for (std::size_t k = 0; k < measures.size(); ++k) {
    const analysis::NullStatistics& s = table[k];
    const std::string name(measures[k].name);
    names.append(name);
    observed_values.append(value(s.observed));
    counts.append(s.replicates);
    mean.append(value(s.mean));
    sd.append(value(s.sd));
    z.append(value(s.z));
    above.append(value(s.at_or_above));
    below.append(value(s.at_or_below));
    p.append(value(s.p_two_sided));
    q025.append(value(s.q025));
    q50.append(value(s.q50));
    q975.append(value(s.q975));
    // The null values in replicate order, NaN where a replicate leaves the measure undefined.
    const auto values = comparison.values(k);
    py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
    double* out = a.mutable_data();
    for (std::size_t r = 0; r < values.size(); ++r) out[r] = values[r].value_or(std::nan(""));
    null[py::str(name)] = a;
  }
  py::dict columns;
  columns["measure"] = names;
  columns["observed"] = observed_values;
  columns["replicates"] = counts;
  columns["null_mean"] = mean;
  columns["null_sd"] = sd;
  columns["z"] = z;
  columns["at_or_above"] = above;
  columns["at_or_below"] = below;
  columns["p_two_sided"] = p;
  columns["q2.5"] = q025;
  columns["q50"] = q50;
  columns["q97.5"] = q975;
  py::dict sizes;
  sizes["P"] = plan.P;
  sizes["A"] = plan.A;
  sizes["L"] = plan.L;
  return py::make_tuple(columns, null, sizes);
}

// A network from (customer, supplier node) pairs in any order, grouped by
// customer with each customer's links in the order given.
std::shared_ptr<NetworkCore> from_pairs(std::int32_t P, std::int32_t A,
                                        const py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>& pairs) {
  if (pairs.ndim() != 2 || pairs.shape(1) != 2) throw std::invalid_argument("pairs must have shape (links, 2)");
  std::vector<std::pair<std::int32_t, std::int32_t>> links(static_cast<std::size_t>(pairs.shape(0)));
  const std::int32_t* d = pairs.data();
  for (std::size_t k = 0; k < links.size(); ++k) links[k] = {d[2 * k], d[2 * k + 1]};
  const analysis::EdgeList e = analysis::make_edge_list(P, A, links);
  return std::make_shared<NetworkCore>(make_core(e.P, e.A, e.offsets, e.partners));
}

}  // namespace

void bind_compare(py::module_& m) {
  m.def("compare", &compare, py::arg("observed"), py::arg("replicates"), py::arg("seed"), py::arg("libc"),
        py::arg("jobs"), py::arg("L") = py::none());
  m.def("from_pairs", &from_pairs, py::arg("P"), py::arg("A"), py::arg("pairs"));
}

}  // namespace vandrel::python
