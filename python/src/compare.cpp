// vandrel._vandrel.compare_network, compare_cells and compare_file: the
// library's null comparison (run/compare.hpp) with Python's arguments, its
// tables as columns of Python values. With a range in its options a call
// is one shard of the whole call (a CompareShard, which pickles, so that a
// Dask worker can send it back), and merge_compare joins the shards by the
// library's merge_shards into the whole call's tables. Nothing here decides anything the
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
#include <utility>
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
  // A shard of the call: replicates first..last of every null model, and
  // the web's name in messages (a file read here and sent as a network).
  std::optional<std::pair<std::int32_t, std::int32_t>> range;
  std::optional<std::string> name;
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
  if (o.range) r.range = run::ReplicateRange{o.range->first, o.range->second};
  if (o.name) r.name = *o.name;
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
                   std::optional<std::int64_t> burn_in, std::optional<std::int64_t> thin, std::string alternative,
                   std::optional<std::pair<std::int32_t, std::int32_t>> range, std::optional<std::string> name) {
  return {replicates, seed, std::move(libc), jobs, L, counts, std::move(null_models), burn_in, thin,
          std::move(alternative), range, std::move(name)};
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

// The result of a call: its dict, or for a shard (options with a range)
// the CompareShard that merge_compare joins with the others.
py::object finish(run::CompareResult result, const run::CompareRequest& request) {
  if (request.range) return py::cast(run::CompareShard{*request.range, std::move(result)});
  return result_of(result);
}

py::object compare_network(const NetworkCore& observed, const Options& options) {
  const run::CompareRequest request = request_of(options);
  return finish(without_the_gil([&] { return run::compare_network(observed.view(), request); }), request);
}

py::object compare_cells(std::int64_t rows, std::int64_t columns, const Array<std::int64_t>& row,
                       const Array<std::int64_t>& column, const Array<double>& cell, const Options& options) {
  analysis::CellWeb web;
  web.rows = rows;
  web.columns = columns;
  web.row = {row.data(), static_cast<std::size_t>(row.size())};
  web.column = {column.data(), static_cast<std::size_t>(column.size())};
  web.value = {cell.data(), static_cast<std::size_t>(cell.size())};
  const run::CompareRequest request = request_of(options);
  return finish(without_the_gil([&] { return run::compare_cells(web, request); }), request);
}

// A file read as `vandrel compare FILE` reads it (form, header, sizes and
// the cell rule its options say), named in messages as the command line
// names it.
run::CompareRequest file_request(const std::string& path, std::optional<std::int32_t> P,
                                 std::optional<std::int32_t> A, const Options& options) {
  run::CompareRequest request = request_of(options);
  request.name = path;
  request.P = P;
  request.A = A;
  return request;
}

analysis::ReadOptions read_options(const std::string& format, std::optional<bool> header) {
  analysis::ReadOptions read;
  const auto f = analysis::parse_format(format);
  if (!f) throw run::UsageError("format: expected detect, edge-list, pairs or matrix, got \"" + format + "\"");
  read.format = *f;
  read.header = header;
  return read;
}

py::object compare_file(const std::string& path, const std::string& format, std::optional<bool> header,
                        std::optional<std::int32_t> P, std::optional<std::int32_t> A, const Options& options) {
  const analysis::ReadOptions read = read_options(format, header);
  const run::CompareRequest request = file_request(path, P, A, options);
  return finish(without_the_gil([&] { return run::compare_file(path, read, request).result; }), request);
}

// The network compare_file compares, read here once: the shards of a call
// on a cluster take it as a network (the workers need not see the file).
std::shared_ptr<NetworkCore> read_compared(const std::string& path, const std::string& format,
                                           std::optional<bool> header, std::optional<std::int32_t> P,
                                           std::optional<std::int32_t> A, const Options& options) {
  const analysis::ReadOptions read = read_options(format, header);
  const run::CompareRequest request = file_request(path, P, A, options);
  const analysis::ObservedNetwork o = without_the_gil([&] { return run::read_compared(path, read, request); });
  const analysis::EdgeList& e = o.network;
  return std::make_shared<NetworkCore>(make_core(e.P, e.A, e.offsets, e.partners));
}

// Replicates 1..N cut into `shards` ranges as the command line's --shard
// K/N cuts them.
std::vector<std::pair<std::int32_t, std::int32_t>> shard_ranges(std::int32_t replicates, std::int32_t shards) {
  if (shards < 1) throw run::UsageError("shards must be 1 or more, got " + std::to_string(shards));
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (std::int32_t k = 1; k <= shards; ++k) {
    const run::ReplicateRange r = run::shard_range({1, replicates}, {k, shards});
    out.emplace_back(r.first, r.last);
  }
  return out;
}

// A shard as plain values for pickle (Dask sends it from a worker): what
// merge_shards and the tables read of it. The observed web's measures
// (CompareResult::observed) stay behind; nothing here reads them.
py::tuple shard_state(const run::CompareShard& s) {
  const run::CompareResult& r = s.result;
  py::list models;
  for (const run::ModelComparison& mc : r.comparisons) {
    const analysis::NullComparison& c = mc.comparison;
    const auto n = static_cast<py::ssize_t>(c.replicates());
    const auto k = static_cast<py::ssize_t>(c.columns().size());
    py::array_t<double> values({n, k});
    py::array_t<bool> present({n, k});
    auto v = values.mutable_unchecked<2>();
    auto p = present.mutable_unchecked<2>();
    for (py::ssize_t j = 0; j < k; ++j) {
      const auto column = c.values(static_cast<std::size_t>(j));
      for (py::ssize_t i = 0; i < n; ++i) {
        const auto& x = column[static_cast<std::size_t>(i)];
        p(i, j) = x.has_value();
        v(i, j) = x.value_or(0.0);
      }
    }
    py::list observed;
    for (const auto& x : c.observed_values()) observed.append(value(x));
    models.append(py::make_tuple(std::string(run::null_choice_name(mc.model)), mc.burn_in, mc.thin, c.columns(),
                                 observed, values, present));
  }
  const RunPlan& plan = r.plan;
  return py::make_tuple(s.range.first, s.range.last, r.seed, r.seed_from_clock,
                        std::string(analysis::alternative_name(r.alternative)), plan.P, plan.A, plan.L,
                        std::string(flavour_name(plan.flavour)), plan.last, plan.jobs, models);
}

run::CompareShard shard_of_state(const py::tuple& t) {
  if (t.size() != 12) throw std::invalid_argument("not the state of a compare shard");
  run::CompareShard s;
  s.range = {t[0].cast<std::int32_t>(), t[1].cast<std::int32_t>()};
  run::CompareResult& r = s.result;
  r.seed = t[2].cast<std::int64_t>();
  r.seed_from_clock = t[3].cast<bool>();
  r.alternative = analysis::parse_alternative(t[4].cast<std::string>()).value();
  RunPlan& plan = r.plan;
  plan.P = t[5].cast<std::int32_t>();
  plan.A = t[6].cast<std::int32_t>();
  plan.L = t[7].cast<std::int32_t>();
  plan.flavour = parse_flavour(t[8].cast<std::string>()).value();
  plan.first = 1;
  plan.last = t[9].cast<std::int32_t>();
  plan.jobs = t[10].cast<unsigned>();
  plan.seed_with(r.seed);
  for (const py::handle m : t[11].cast<py::list>()) {
    const auto f = m.cast<py::tuple>();
    std::vector<std::optional<double>> observed;
    for (const py::handle x : f[4].cast<py::list>())
      observed.push_back(x.is_none() ? std::nullopt : std::optional<double>(x.cast<double>()));
    run::ModelComparison mc{run::parse_null_choice(f[0].cast<std::string>()).value(),
                            analysis::NullComparison(f[3].cast<std::vector<std::string>>(), std::move(observed)),
                            f[1].cast<std::int64_t>(), f[2].cast<std::int64_t>()};
    const auto values = f[5].cast<Array<double>>();
    const auto present = f[6].cast<Array<bool>>();
    const auto v = values.unchecked<2>();
    const auto p = present.unchecked<2>();
    std::vector<std::optional<double>> row(static_cast<std::size_t>(v.shape(1)));
    for (py::ssize_t i = 0; i < v.shape(0); ++i) {
      for (py::ssize_t j = 0; j < v.shape(1); ++j)
        row[static_cast<std::size_t>(j)] = p(i, j) ? std::optional<double>(v(i, j)) : std::nullopt;
      mc.comparison.add(row);
    }
    r.comparisons.push_back(std::move(mc));
  }
  return s;
}

// The shards of one call, joined by the library into the whole call's
// result: the dict of the call on one machine.
py::dict merge_compare(std::vector<run::CompareShard> shards) {
  return result_of(run::merge_shards(std::move(shards)));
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
        py::arg("alternative"), py::arg("range") = py::none(), py::arg("name") = py::none());
  py::class_<run::CompareShard>(m, "CompareShard")
      .def_property_readonly("range", [](const run::CompareShard& s) { return std::make_pair(s.range.first, s.range.last); })
      .def(py::pickle(&shard_state, &shard_of_state));
  m.def("merge_compare", &merge_compare, py::arg("shards"));
  // The options' refusals here, before any shard is sent to a worker.
  m.def("check_compare_options", [](const Options& o) { static_cast<void>(request_of(o)); }, py::arg("options"));
  m.def("shard_ranges", &shard_ranges, py::arg("replicates"), py::arg("shards"));
  m.def("read_compared", &read_compared, py::arg("path"), py::arg("format"), py::arg("header"), py::arg("P"),
        py::arg("A"), py::arg("options"));
  m.def("compare_network", &compare_network, py::arg("observed"), py::arg("options"));
  m.def("compare_cells", &compare_cells, py::arg("rows"), py::arg("columns"), py::arg("row"), py::arg("column"),
        py::arg("cell"), py::arg("options"));
  m.def("compare_file", &compare_file, py::arg("path"), py::arg("format"), py::arg("header"), py::arg("P"),
        py::arg("A"), py::arg("options"));
  m.def("from_pairs", &from_pairs, py::arg("P"), py::arg("A"), py::arg("pairs"));
}

}  // namespace vandrel::python
