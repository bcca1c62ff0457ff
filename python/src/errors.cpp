// C++ errors as the Python exceptions a user expects: a malformed file or
// argument is a ValueError, a file that cannot be written an OSError. The
// messages are the library's, which the command line prints too.

#include <exception>

#include "bindings.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/files/buffered_file.hpp"

namespace vandrel::python {

namespace py = pybind11;

void bind_errors(py::module_& m) {
  (void)m;
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const analysis::EdgeListError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const FileError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const std::length_error& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
}

}  // namespace vandrel::python
