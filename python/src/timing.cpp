// vandrel._vandrel.timing: the C++ side of python/bench/bench_python.py.
//
// The benchmark sets the Python interface against the C++ library in one
// process: these functions time the plain C++ loops (a sampler into a
// vector, the engine into its in-memory NetworkSink) compiled with the very flags
// of the extension, so that a ratio measures the binding and nothing else.

#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "vandrel/random/clock.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/engine.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

template <class T, class Draw>
double time_fill(std::size_t n, Draw draw) {
  std::vector<T> out(n);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < n; ++k) out[k] = draw();
  const auto stop = std::chrono::steady_clock::now();
  // Keep the values observable so that the loop cannot be dropped.
  volatile T sink = out[n / 2];
  (void)sink;
  return std::chrono::duration<double>(stop - start).count();
}

// Seconds for n calls of a sampler, each value stored as numpy's array would hold it.
double sampler_seconds(const std::string& kind, std::size_t n, std::uint32_t seed, double a, double b) {
  if (n == 0) throw std::invalid_argument("n must be at least 1");
  RNG g(seed);
  py::gil_scoped_release unlocked;
  if (kind == "rand_int32") return time_fill<std::uint32_t>(n, [&] { return g.rand_int32(); });
  if (kind == "rand_open01") return time_fill<double>(n, [&] { return g.rand_open01(); });
  if (kind == "rexp") return time_fill<double>(n, [&] { return g.REXP(); });
  if (kind == "rnor") return time_fill<double>(n, [&] { return g.RNOR(); });
  if (kind == "exponential") return time_fill<double>(n, [&] { return g.exponential(a); });
  if (kind == "gamma") {  // the array form, as the binding's gamma takes it
    std::vector<double> out(n);
    const auto start = std::chrono::steady_clock::now();
    g.gamma(a, b, out.data(), n);
    const auto stop = std::chrono::steady_clock::now();
    volatile double sink = out[n / 2];
    (void)sink;
    return std::chrono::duration<double>(stop - start).count();
  }
  if (kind == "poisson") return time_fill<std::int32_t>(n, [&] { return g.poisson(a); });
  if (kind == "binomial") return time_fill<std::int32_t>(n, [&] { return g.binomial(a, static_cast<std::int32_t>(b)); });
  throw std::invalid_argument("unknown sampler " + kind);
}

// Seconds for a run of replicates 1..n into the engine's own in-memory
// sink: every network copied out on the thread that assembled it and
// handed over in replicate order, as a C++ program would take them.
double engine_seconds(std::int32_t P, std::int32_t A, std::int32_t L, std::int32_t n, std::int64_t seed,
                      unsigned jobs) {
  RunPlan plan;
  plan.P = P;
  plan.A = A;
  plan.L = L;
  plan.first = 1;
  plan.last = n;
  plan.seed_with(seed);
  plan.jobs = jobs;
  std::int64_t links = 0;
  NetworkSink sink([&links](Network&& net) { links += static_cast<std::int64_t>(net.partners.size()); });
  Sink* sinks[] = {&sink};
  py::gil_scoped_release unlocked;
  const auto start = std::chrono::steady_clock::now();
  run_replicates(plan, sinks);
  const auto stop = std::chrono::steady_clock::now();
  volatile std::int64_t keep = links;
  (void)keep;
  return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

void bind_timing(py::module_& m) {
  auto t = m.def_submodule("timing", "C++ timings for the benchmark script");
  t.def("sampler_seconds", &sampler_seconds, py::arg("kind"), py::arg("n"), py::arg("seed"), py::arg("a") = 0.0,
        py::arg("b") = 0.0);
  t.def("engine_seconds", &engine_seconds, py::arg("P"), py::arg("A"), py::arg("L"), py::arg("replicates"),
        py::arg("seed"), py::arg("jobs"));
}

}  // namespace vandrel::python
