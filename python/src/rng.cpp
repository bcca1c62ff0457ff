// vandrel._vandrel.RNG: the library's generator, filling numpy arrays.
//
// Element k of an array is the k-th call of the sampler on this one
// generator, exactly as a C++ loop would make them, so an array of n
// values equals `vandrel draw KIND --count n` from the same seed. The
// loops run in C++; Python only shapes the result.

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bindings.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel::python {

namespace py = pybind11;

namespace {

using State = std::array<std::uint32_t, 4>;

template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// A fresh 1-d array of n elements and a pointer to its data.
template <class T>
std::pair<py::array_t<T>, T*> fresh(py::ssize_t n) {
  if (n < 0) throw std::invalid_argument("size must not be negative (got " + std::to_string(n) + ")");
  py::array_t<T> out(n);
  return {out, out.mutable_data()};
}

// One value per call of `draw(local, k)`, n calls. The loop draws from a
// local copy of the generator, written back at the end: with the state in
// a local the compiler knows that storing a value (a uint32 of rand_int32
// above all) cannot change it, and keeps it in registers instead of
// reloading it after every store (twice the cost per variate otherwise).
template <class T, class Draw>
py::array_t<T> fill(RNG& g, py::ssize_t n, Draw draw) {
  auto [out, p] = fresh<T>(n);
  RNG local = g;
  for (py::ssize_t k = 0; k < n; ++k) p[k] = draw(local, k);
  g = local;
  return out;
}

template <class T>
const T* checked(const Array<T>& a, py::ssize_t n, const char* name) {
  if (a.ndim() != 1 || a.shape(0) != n) {
    throw std::invalid_argument(std::string(name) + ": the parameter arrays must have one value per variate");
  }
  return a.data();
}

}  // namespace

void bind_rng(py::module_& m) {
  py::class_<RNG>(m, "RNG", "The KISS generator and its samplers (see vandrel.RNG).")
      .def(py::init<std::uint32_t>(), py::arg("seed"))
      .def_property_readonly("state", &RNG::state)
      .def("set_state", &RNG::set_state, py::arg("state"))
      .def("rand_int32", [](RNG& g, py::ssize_t n) { return fill<std::uint32_t>(g, n, [&](RNG& x, auto) { return x.rand_int32(); }); })
      .def("rand_open01", [](RNG& g, py::ssize_t n) { return fill<double>(g, n, [&](RNG& x, auto) { return x.rand_open01(); }); })
      .def("rexp", [](RNG& g, py::ssize_t n) { return fill<double>(g, n, [&](RNG& x, auto) { return x.REXP(); }); })
      .def("rnor", [](RNG& g, py::ssize_t n) { return fill<double>(g, n, [&](RNG& x, auto) { return x.RNOR(); }); })
      .def("exponential",
           [](RNG& g, double rate, py::ssize_t n) { return fill<double>(g, n, [&](RNG& x, auto) { return x.exponential(rate); }); })
      .def("exponential_each",
           [](RNG& g, const Array<double>& rate) {
             const double* r = checked(rate, rate.size(), "exponential");
             return fill<double>(g, rate.size(), [&](RNG& x, auto k) { return x.exponential(r[k]); });
           })
      // The library's array form: the same draws in the same order as n
      // calls, with the powers of a shape below 1 taken a block at a time.
      .def("gamma",
           [](RNG& g, double shape, double rate, py::ssize_t n) {
             auto [out, p] = fresh<double>(n);
             RNG local = g;
             local.gamma(shape, rate, p, static_cast<std::size_t>(n));
             g = local;
             return out;
           })
      .def("gamma_each",
           [](RNG& g, const Array<double>& shape, const Array<double>& rate) {
             const double* s = checked(shape, shape.size(), "gamma");
             const double* r = checked(rate, shape.size(), "gamma");
             return fill<double>(g, shape.size(), [&](RNG& x, auto k) { return x.gamma(s[k], r[k]); });
           })
      .def("poisson",
           [](RNG& g, double mu, py::ssize_t n) { return fill<std::int32_t>(g, n, [&](RNG& x, auto) { return x.poisson(mu); }); })
      .def("poisson_each",
           [](RNG& g, const Array<double>& mu) {
             const double* u = checked(mu, mu.size(), "poisson");
             return fill<std::int32_t>(g, mu.size(), [&](RNG& x, auto k) { return x.poisson(u[k]); });
           })
      .def("binomial", [](RNG& g, double p, std::int32_t trials,
                          py::ssize_t n) { return fill<std::int32_t>(g, n, [&](RNG& x, auto) { return x.binomial(p, trials); }); })
      .def("binomial_each",
           [](RNG& g, const Array<double>& p, const Array<std::int32_t>& trials) {
             const double* q = checked(p, p.size(), "binomial");
             const std::int32_t* t = checked(trials, p.size(), "binomial");
             return fill<std::int32_t>(g, p.size(), [&](RNG& x, auto k) { return x.binomial(q[k], t[k]); });
           })
      // m splits: trials[j] over the weights of row j, one row of counts each.
      .def("multinom",
           [](RNG& g, const Array<std::uint32_t>& trials, const Array<double>& weights) {
             if (weights.ndim() != 2 || weights.shape(0) != trials.size() || trials.ndim() != 1) {
               throw std::invalid_argument("multinom: one row of weights per split");
             }
             const py::ssize_t rows = weights.shape(0);
             const py::ssize_t K = weights.shape(1);
             if (K > py::ssize_t{0xFFFFFFFF}) throw std::length_error("multinom: more than 4294967295 categories");
             py::array_t<std::uint32_t> out({rows, K});
             std::uint32_t* c = out.mutable_data();
             const double* w = weights.data();
             const std::uint32_t* t = trials.data();
             for (py::ssize_t j = 0; j < rows; ++j) {
               g.multinom(t[j], w + j * K, static_cast<std::uint32_t>(K), c + j * K);
             }
             return out;
           })
      .def(py::pickle([](const RNG& g) { return g.state(); },
                      [](const State& s) {
                        RNG g(0u);
                        g.set_state(s);
                        return g;
                      }));
}

}  // namespace vandrel::python
