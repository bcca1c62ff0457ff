// vandrel._vandrel.compare_network and compare_cells: the library's null
// comparison (run/compare.hpp) with Python's arguments, its table as
// columns of Python values. Nothing here decides anything the command
// line decides differently.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "network_core.hpp"
#include "vandrel/run/compare.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

run::CompareRequest request_of(std::int32_t replicates, std::optional<std::int64_t> seed, const std::string& libc,
                               unsigned jobs, std::optional<std::int32_t> L, bool counts) {
  run::CompareRequest r;
  r.replicates = replicates;
  r.seed = seed;
  r.flavour = parse_flavour(libc).value_or(LibcFlavour::gnu);
  r.jobs = jobs;
  r.L = L;
  r.counts = counts;
  // Ctrl-C goes to the library's stop hook (this runs on the calling
  // thread): the run stops after the replicate being added, as the command
  // line's runs stop, and the KeyboardInterrupt stays set to be raised.
  r.committed = [](std::int64_t) {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) run::request_stop(SIGINT);
  };
  return r;
}

template <class Compare>
run::CompareResult without_the_gil(Compare&& compare) {
  try {
    py::gil_scoped_release unlocked;
    return compare();
  } catch (const run::Stopped&) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw;  // a KeyboardInterrupt (grow.cpp translates it)
  }
}

py::object value(const std::optional<double>& v) { return v ? py::cast(*v) : py::none(); }

// (columns of the table, the null values per measure, the null's sizes
// and seed).
py::tuple table_of(const run::CompareResult& result) {
  const analysis::NullComparison& comparison = result.comparisons.front().comparison;
  const auto& measures = comparison.columns();
  const auto table = comparison.table();
  py::dict columns, null;
  py::list names;
  for (const auto& m : measures) names.append(m);
  columns["measure"] = names;
  for (const analysis::StatisticColumn& c : analysis::statistic_columns()) {
    py::list values;
    for (const auto& s : table) {
      const std::optional<double> v = c.value(s);
      values.append(c.count ? py::cast(static_cast<std::int64_t>(*v)) : value(v));
    }
    columns[py::str(std::string(c.name))] = values;
  }
  for (std::size_t k = 0; k < measures.size(); ++k) {
    // In replicate order, NaN where a replicate leaves the measure undefined.
    const auto values = comparison.values(k);
    py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
    double* out = a.mutable_data();
    for (std::size_t r = 0; r < values.size(); ++r) out[r] = values[r].value_or(std::nan(""));
    null[py::str(measures[k])] = a;
  }
  py::dict sizes;
  sizes["P"] = result.plan.P;
  sizes["A"] = result.plan.A;
  sizes["L"] = result.plan.L;
  sizes["seed"] = result.seed;
  return py::make_tuple(columns, null, sizes);
}

py::tuple compare_network(const NetworkCore& observed, std::int32_t replicates, std::optional<std::int64_t> seed,
                          const std::string& libc, unsigned jobs, std::optional<std::int32_t> L) {
  const run::CompareRequest request = request_of(replicates, seed, libc, jobs, L, false);
  return table_of(without_the_gil([&] { return run::compare_network(observed.view(), request); }));
}

py::tuple compare_cells(std::int64_t rows, std::int64_t columns, const Array<std::int64_t>& row,
                        const Array<std::int64_t>& column, const Array<double>& cell, bool counts,
                        std::int32_t replicates, std::optional<std::int64_t> seed, const std::string& libc,
                        unsigned jobs, std::optional<std::int32_t> L) {
  analysis::CellWeb web;
  web.rows = rows;
  web.columns = columns;
  web.row = {row.data(), static_cast<std::size_t>(row.size())};
  web.column = {column.data(), static_cast<std::size_t>(column.size())};
  web.value = {cell.data(), static_cast<std::size_t>(cell.size())};
  const run::CompareRequest request = request_of(replicates, seed, libc, jobs, L, counts);
  return table_of(without_the_gil([&] { return run::compare_cells(web, request); }));
}

// A network from (customer, supplier node) pairs in any order, grouped by
// customer with each customer's links in the order given.
std::shared_ptr<NetworkCore> from_pairs(std::int32_t P, std::int32_t A, const Array<std::int32_t>& pairs) {
  if (pairs.ndim() != 2 || pairs.shape(1) != 2) throw std::invalid_argument("pairs must have shape (links, 2)");
  std::vector<std::pair<std::int32_t, std::int32_t>> links(static_cast<std::size_t>(pairs.shape(0)));
  const std::int32_t* d = pairs.data();
  for (std::size_t k = 0; k < links.size(); ++k) links[k] = {d[2 * k], d[2 * k + 1]};
  const analysis::EdgeList e = analysis::make_edge_list(P, A, links);
  return std::make_shared<NetworkCore>(make_core(e.P, e.A, e.offsets, e.partners));
}

}  // namespace

void bind_compare(py::module_& m) {
  m.def("compare_network", &compare_network, py::arg("observed"), py::arg("replicates"), py::arg("seed"),
        py::arg("libc"), py::arg("jobs"), py::arg("L") = py::none());
  m.def("compare_cells", &compare_cells, py::arg("rows"), py::arg("columns"), py::arg("row"), py::arg("column"),
        py::arg("cell"), py::arg("counts"), py::arg("replicates"), py::arg("seed"), py::arg("libc"), py::arg("jobs"),
        py::arg("L") = py::none());
  m.def("from_pairs", &from_pairs, py::arg("P"), py::arg("A"), py::arg("pairs"));
}

}  // namespace vandrel::python
