#pragma once
// The constants the steps of exp, log and pow share, the steps after the
// first (exact_math_fast.cpp), and the unrounded values of the first three
// steps of exp and log, for the tests that hold each step to its error
// bound.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "double_double.hpp"

namespace vandrel::exact_detail {

// ln 2 = kLn2Hi + kLn2Mid + kLn2Lo (+ below 2^-157), for the three steps
// that reduce by it. kLn2Hi has 42 significant bits, so e * kLn2Hi is exact
// for |e| < 2^11, and kLn2Hi + kLn2Mid is ln 2 to within 2^-102.
inline constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
inline constexpr double kLn2Mid = 0x1.ef35793c76730p-45;
inline constexpr double kLn2Lo = 0x1.f97b57a079a19p-103;

// 2^k for -1022 <= k <= 1023, from its bits.
inline double pow2(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// The first step's error bounds, from the budgets in the comments of each
// function of exact_math_fast.cpp, with a margin of 3 or more: absolute for
// exp's value (within 2^-8.4 of [1, 2)), also as pow forms it, and for
// log's, relative to log x near 1. Its array form (exact_math_array.cpp)
// takes the same.
inline constexpr double kShortExpAbsErr = 0x1p-65;
inline constexpr double kShortLogAbsErr = 0x1p-66;
inline constexpr double kShortLogNearOneRelErr = 0x1p-60;
// Results from exp of arguments within this bound are normal numbers
// (exp(-708) is about 2^-1021.4), so scaling by 2^k is exact.
inline constexpr double kExpLimit = 708.0;
// pow's first step takes |y| up to this: beyond it the log's error, times
// y, would fail the rounding test too often, and y times the log's low
// part would outgrow what exp_short_table takes as zl.
inline constexpr double kPowMaxY = 128.0;

// First step (exact_math_fast.cpp). exp(zh + zl) = 2^k (v.hi + v.lo)
// within 2^-65 + 2^-47 |zl| (absolute; v is near [1, 2)) for |zh| <= 708
// and |zl| <= 2^-16; log x within err_out (absolute), for a normal x > 0.
// Neither value is normalised (|v.lo| may exceed half an ulp of v.hi).
DD exp_short_table(double zh, double zl, int& k);
DD log_short_table(double x, double& err_out);

// The first step in its two forms: plain, and with fused multiply-adds
// where the plain form forms products exactly from split halves (the same
// values, bit for bit), which exp, log and pow take where the processor
// has them. With fused false, or where it is not available, the plain
// form.
bool first_step_fused_available();
double exp_first_step(double x, bool fused);
double log_first_step(double x, bool fused);
double pow_first_step(double x, double y, bool fused);
DD log_short_table_fused(double x, double& err_out);
// How many lanes at a time exact::pow_array takes the first step in
// (exact_math_array.cpp) on this processor: 8, 4 or 0. The same with a
// given width, 8 or 4 (where the processor has it; the rest, and every
// element with another width, one by one): for tests of each width.
unsigned pow_array_lanes();
std::size_t pow_array_in_lanes(const double* x, double y, double* out, std::size_t n, unsigned lanes);

// Table-driven step (exact_math.cpp). exp(zh + zl) = 2^k v within
// 2^-66 v; log x within err_out (absolute), for finite x > 0.
DD exp_table(double zh, double zl, int& k);
DD log_table(double x, double& err_out);
// The functions from that step on, for any argument: what the first step
// hands on.
double exp_table_step(double x);
double log_table_step(double x);
double pow_table_step(double x, double y);

// Double-double step (exact_math_accurate.cpp), within about 2^-96 and
// 2^-94 relative. exp(z) = 2^k v for |z.hi| < 746.
DD exp_accurate_value(DD z, int& k);
DD log_accurate_value(double x);

}  // namespace vandrel::exact_detail
