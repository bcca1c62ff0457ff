#pragma once
// The unrounded values of the first two steps of exp and log, for the
// tests that hold the table-driven step to its error bound.

#include "double_double.hpp"

namespace vandrel::exact_detail {

// Table-driven step (exact_math.cpp). exp(zh + zl) = 2^k v within
// 2^-66 v; log x within err_out (absolute), for finite x > 0.
DD exp_table(double zh, double zl, int& k);
DD log_table(double x, double& err_out);

// Double-double step (exact_math_accurate.cpp), within about 2^-96 and
// 2^-94 relative. exp(z) = 2^k v for |z.hi| < 746.
DD exp_accurate_value(DD z, int& k);
DD log_accurate_value(double x);

}  // namespace vandrel::exact_detail
