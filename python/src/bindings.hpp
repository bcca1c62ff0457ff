#pragma once
// The pieces of the extension module vandrel._vandrel, one file each.

#include <pybind11/pybind11.h>

namespace vandrel::python {

void bind_errors(pybind11::module_& m);
void bind_rng(pybind11::module_& m);
void bind_network(pybind11::module_& m);
void bind_grow(pybind11::module_& m);
void bind_timing(pybind11::module_& m);
void bind_compare(pybind11::module_& m);

}  // namespace vandrel::python
