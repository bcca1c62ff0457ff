#pragma once
// Correctly rounded exp, log and pow: the double nearest the exact value
// (ties to even), for every argument, on every platform.
//
// The C library's versions differ in the last bit from one library to the
// next (and even between code paths of one library on different
// processors), so the ziggurat tables and every variate that goes through
// them would too. These give one answer everywhere: a double-double
// evaluation with a proven error bound answers when its rounding is
// certain (all but about one call in 2^30), and a 448-bit fixed-point
// evaluation decides the rest. Special arguments follow the C standard's
// annex F (exp(-inf) = 0, log(0) = -inf, pow(x, 0) = 1, ...).

namespace vandrel::exact {

double exp(double x);
double log(double x);
double pow(double x, double y);

// The 448-bit evaluation alone, for any argument: slow (tens of
// microseconds), and an independent second reading of the functions above.
double exp_wide(double x);
double log_wide(double x);
double pow_wide(double x, double y);

}  // namespace vandrel::exact
