// vandrel._vandrel.compare_network, compare_cells and compare_file: the
// library's null comparison (run/compare.hpp) with Python's arguments, its
// tables as columns of Python values. Nothing here decides anything the
// command line decides differently: the tables take the command line's
// form (one line per measure with only the assembly null tested two-sided,
// else one per null model and measure with null_model first and p last),
// and a refusal that the command line words itself is worded so here, with
// Python's argument names.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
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
#include "vandrel/run/errors.hpp"
#include "vandrel/run/stop.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// The arguments every form of the observed network shares.
struct Options {
  std::int32_t replicates = 999;
  std::optional<std::int64_t> seed;
  std::string libc = "gnu";
  unsigned jobs = 0;
  std::optional<std::int32_t> L;
  bool counts = false;
  std::vector<std::string> null_models{"assembly"};
  std::optional<std::int64_t> burn_in, thin;
  std::string alternative = "two-sided";
};

bool asks(const run::CompareRequest& r, run::NullChoice m) {
  return std::find(r.null_models.begin(), r.null_models.end(), m) != r.null_models.end();
}

run::CompareRequest request_of(const Options& o) {
  run::CompareRequest r;
  r.replicates = o.replicates;
  r.seed = o.seed;
  r.flavour = parse_flavour(o.libc).value_or(LibcFlavour::gnu);
  r.jobs = o.jobs;
  r.L = o.L;
  r.counts = o.counts;
  // The models as the command line takes --null-model: each item a word
  // or a comma list of words, every model once, in the order given.
  r.null_models.clear();
  const std::string prefix = "null model: ";
  for (const std::string& list : o.null_models) {
    std::vector<run::NullChoice> more;
    try {
      more = run::parse_null_choices(list);
    } catch (const run::UsageError& e) {
      std::string what = e.what();
      if (what.starts_with(prefix)) what.erase(0, prefix.size());
      throw run::UsageError("null_model: " + what);
    }
    for (const run::NullChoice m : more) {
      if (asks(r, m)) throw run::UsageError("null_model: " + std::string(run::null_choice_name(m)) + " asked for twice");
      r.null_models.push_back(m);
    }
  }
  if (r.null_models.empty()) throw run::UsageError("null_model: none asked for");
  const auto alternative = analysis::parse_alternative(o.alternative);
  if (!alternative)
    throw run::UsageError("alternative: expected two-sided, greater or less, got \"" + o.alternative + "\"");
  r.alternative = *alternative;
  r.burn_in = o.burn_in;
  r.thin = o.thin;
  if (!asks(r, run::NullChoice::curveball) && (o.burn_in || o.thin))
    throw run::UsageError(std::string(o.burn_in ? "burn_in" : "thin") +
                          " sets the curveball chain's trades, and curveball is not among the null_model models");
  if (!asks(r, run::NullChoice::assembly) && o.L)
    throw run::UsageError("L sets the links of the assembly null's replicates, and assembly is not among the "
                          "null_model models");
  // Ctrl-C goes to the library's stop hook (this runs on the calling
  // thread): the run stops after the replicate being added, as the command
  // line's runs stop, and the KeyboardInterrupt stays set to be raised.
  r.committed = [](std::int64_t) {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) run::request_stop(SIGINT);
  };
  return r;
}

Options options_of(std::int32_t replicates, std::optional<std::int64_t> seed, std::string libc, unsigned jobs,
                   std::optional<std::int32_t> L, bool counts, std::vector<std::string> null_models,
                   std::optional<std::int64_t> burn_in, std::optional<std::int64_t> thin, std::string alternative) {
  return {replicates, seed, std::move(libc), jobs, L, counts, std::move(null_models), burn_in, thin,
          std::move(alternative)};
}

template <class Compare>
auto without_the_gil(Compare&& compare) {
  try {
    py::gil_scoped_release unlocked;
    return compare();
  } catch (const run::Stopped&) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    throw;  // a KeyboardInterrupt (grow.cpp translates it)
  }
}

py::object value(const std::optional<double>& v) { return v ? py::cast(*v) : py::none(); }

// One model's rows appended to the columns of the table.
// `alternative`: the model's column and p as well (the table of several).
void append_rows(py::dict& columns, const run::ModelComparison& mc, const analysis::Alternative* alternative) {
  const analysis::NullComparison& comparison = mc.comparison;
  const auto table = comparison.table();
  const auto list = [&](const char* name) { return py::list(columns[name]); };
  if (alternative) {
    auto models = list("null_model");
    for (std::size_t k = 0; k < table.size(); ++k) models.append(std::string(run::null_choice_name(mc.model)));
  }
  auto names = list("measure");
  for (const std::string& m : comparison.columns()) names.append(m);
  for (const analysis::StatisticColumn& c : analysis::statistic_columns()) {
    auto values = list(std::string(c.name).c_str());
    for (const auto& s : table) {
      const std::optional<double> v = c.value(s);
      values.append(c.count ? py::cast(static_cast<std::int64_t>(*v)) : value(v));
    }
  }
  if (alternative) {
    auto p = list("p");
    for (const auto& s : table) p.append(value(analysis::p_value(s, *alternative)));
  }
}

// The null values of one model, column by column, in replicate order (NaN
// where a replicate leaves a measure undefined).
py::dict null_values(const analysis::NullComparison& comparison) {
  py::dict null;
  const auto& measures = comparison.columns();
  for (std::size_t k = 0; k < measures.size(); ++k) {
    const auto values = comparison.values(k);
    py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
    double* out = a.mutable_data();
    for (std::size_t r = 0; r < values.size(); ++r) out[r] = values[r].value_or(std::nan(""));
    null[py::str(measures[k])] = a;
  }
  return null;
}

// {"table": its columns in the command line's order, "null": a list of
// (model, values by measure), "sizes", "seed", "command", "models",
// "alternative", "one_null_form"}.
py::dict result_of(const run::CompareResult& result) {
  const bool one = result.one_null_form();
  const analysis::Alternative* alternative = one ? nullptr : &result.alternative;
  py::dict columns;
  if (!one) columns["null_model"] = py::list();
  columns["measure"] = py::list();
  for (const analysis::StatisticColumn& c : analysis::statistic_columns()) columns[py::str(std::string(c.name))] = py::list();
  if (!one) columns["p"] = py::list();
  py::list null, models;
  for (const run::ModelComparison& mc : result.comparisons) {
    append_rows(columns, mc, alternative);
    const std::string name(run::null_choice_name(mc.model));
    null.append(py::make_tuple(name, null_values(mc.comparison)));
    py::dict model;
    model["null_model"] = name;
    if (mc.model == run::NullChoice::curveball) {
      model["burn_in"] = mc.burn_in;
      model["thin"] = mc.thin;
    }
    models.append(model);
  }
  py::dict sizes;
  sizes["P"] = result.plan.P;
  sizes["A"] = result.plan.A;
  sizes["L"] = result.plan.L;
  py::dict out;
  out["table"] = columns;
  out["null"] = null;
  out["sizes"] = sizes;
  out["seed"] = result.seed;
  out["command"] = run::null_command(result);
  out["models"] = models;
  out["alternative"] = std::string(analysis::alternative_name(result.alternative));
  out["one_null_form"] = one;
  return out;
}

py::dict compare_network(const NetworkCore& observed, const Options& options) {
  const run::CompareRequest request = request_of(options);
  return result_of(without_the_gil([&] { return run::compare_network(observed.view(), request); }));
}

py::dict compare_cells(std::int64_t rows, std::int64_t columns, const Array<std::int64_t>& row,
                       const Array<std::int64_t>& column, const Array<double>& cell, const Options& options) {
  analysis::CellWeb web;
  web.rows = rows;
  web.columns = columns;
  web.row = {row.data(), static_cast<std::size_t>(row.size())};
  web.column = {column.data(), static_cast<std::size_t>(column.size())};
  web.value = {cell.data(), static_cast<std::size_t>(cell.size())};
  const run::CompareRequest request = request_of(options);
  return result_of(without_the_gil([&] { return run::compare_cells(web, request); }));
}

// A file read as `vandrel compare FILE` reads it (form, header, sizes and
// the cell rule its options say), named in messages as the command line
// names it.
py::dict compare_file(const std::string& path, const std::string& format, std::optional<bool> header,
                      std::optional<std::int32_t> P, std::optional<std::int32_t> A, const Options& options) {
  run::CompareRequest request = request_of(options);
  analysis::ReadOptions read;
  const auto f = analysis::parse_format(format);
  if (!f) throw run::UsageError("format: expected detect, edge-list, pairs or matrix, got \"" + format + "\"");
  read.format = *f;
  read.header = header;
  request.name = path;
  request.P = P;
  request.A = A;
  return result_of(without_the_gil([&] { return run::compare_file(path, read, request).result; }));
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
  py::class_<Options>(m, "CompareOptions");
  m.def("compare_options", &options_of, py::arg("replicates"), py::arg("seed"), py::arg("libc"), py::arg("jobs"),
        py::arg("L"), py::arg("counts"), py::arg("null_models"), py::arg("burn_in"), py::arg("thin"),
        py::arg("alternative"));
  m.def("compare_network", &compare_network, py::arg("observed"), py::arg("options"));
  m.def("compare_cells", &compare_cells, py::arg("rows"), py::arg("columns"), py::arg("row"), py::arg("column"),
        py::arg("cell"), py::arg("options"));
  m.def("compare_file", &compare_file, py::arg("path"), py::arg("format"), py::arg("header"), py::arg("P"),
        py::arg("A"), py::arg("options"));
  m.def("from_pairs", &from_pairs, py::arg("P"), py::arg("A"), py::arg("pairs"));
}

}  // namespace vandrel::python
