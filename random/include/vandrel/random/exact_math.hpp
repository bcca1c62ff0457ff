#pragma once
// Correctly rounded exp, log and pow: the double nearest the exact value
// (ties to even), for every argument, on every platform.
//
// The C library's versions differ in the last bit from one library to the
// next (and even between code paths of one library on different
// processors), so the ziggurat tables and every variate that goes through
// them would too. These give one answer everywhere, in steps that each
// answer only when their rounding is certain: a table-driven evaluation in
// plain doubles with an error below about 2^-65 (a few nanoseconds; it
// decides all but about one call in several thousand, a pow less often
// the larger |y|), the same with double-double products and an error below
// about 2^-66 (tens of nanoseconds; it also takes the arguments the first
// leaves out: subnormal logs, results near the ends of the range,
// |y| > 128), a double-double evaluation with an error below 2^-88 (a few
// hundred nanoseconds; all but about one call in 2^30 of the rest), and a
// 448-bit fixed-point evaluation for what remains. Special arguments
// follow the C standard's annex F (exp(-inf) = 0, log(0) = -inf,
// pow(x, 0) = 1, ...).

#include <cstddef>

namespace vandrel::exact {

double exp(double x);
double log(double x);
double pow(double x, double y);

// out[j] = pow(x[j], y) for j < n, the same values; on x86-64 processors
// with AVX2 and FMA, four at a time, much faster than n calls.
void pow_array(const double* x, double y, double* out, std::size_t n);

// The same functions from the second step on, for any argument: the same
// results, more slowly; for tests and benchmarks of the first step.
double exp_accurate(double x);
double log_accurate(double x);
double pow_accurate(double x, double y);

// The 448-bit evaluation alone, for any argument: slow (tens of
// microseconds), and an independent reading of the functions above.
double exp_wide(double x);
double log_wide(double x);
double pow_wide(double x, double y);

}  // namespace vandrel::exact
