// vandrel._vandrel: the C++ libraries seen from Python. The package
// vandrel wraps this module in the interface users call.

#include "bindings.hpp"

PYBIND11_MODULE(_vandrel, m) {
  m.doc() = "vandrel's C++ libraries; use the package vandrel, which wraps this module.";
  vandrel::python::bind_errors(m);
  vandrel::python::bind_rng(m);
  vandrel::python::bind_network(m);
  vandrel::python::bind_grow(m);
  vandrel::python::bind_timing(m);
  vandrel::python::bind_compare(m);
}
