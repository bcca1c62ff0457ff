// Correctly rounded exp, log and pow by double-double evaluation with a
// rounding test (Ziv's strategy): the value is formed with a relative error
// below a proven bound eps, and the result is returned only when every
// number within eps of it rounds to the same double; otherwise the 448-bit
// evaluation in exact_math_wide.cpp decides.
//
// exp: x = k ln2 + r with |r| <= ln2/2 (ln2 in three parts, so that r is
// exact to about 2^-150); expm1(r / 2^8) from its Taylor series to degree
// 11 (truncation below 2^-107; the terms from degree 6 on in plain
// doubles), then eight squarings in the form
// e <- e (e + 2), which keep the relative error of expm1 instead of
// doubling it; the result is 2^k (1 + e).
// log: x = 2^e m with m in [sqrt(1/2), sqrt(2)); a double estimate y0 of
// log m from the atanh series, then one Newton step on exp done in
// double-double: log m = y0 + log(1 + d), d = m exp(-y0) - 1, computed as
// (m - 1) + m expm1(-y0) so that m near 1 keeps its relative accuracy.
// pow: exp(y log x) with the log kept in double-double.
//
// Only +, -, *, / and exact operations (frexp, ldexp, floor, comparisons)
// are used, so the results are the same on every platform.

#include "vandrel/random/exact_math.hpp"

#include <cmath>
#include <limits>

#include "double_double.hpp"

namespace vandrel::exact {

namespace {

using exact_detail::add;
using exact_detail::DD;
using exact_detail::fast_two_sum;
using exact_detail::mul;
using exact_detail::two_prod;
using exact_detail::two_sum;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln 2 = kLn2Hi + kLn2Mid + kLn2Lo; kLn2Hi has 42 significant bits, so
// k * kLn2Hi is exact for |k| < 2^11.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Mid = 0x1.ef35793c76730p-45;
constexpr double kLn2Lo = 0x1.f97b57a079a19p-103;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;

// 1/n! for n = 0..11 as double-doubles.
constexpr DD kInvFact[12] = {
    {0x1p+0, 0.0},
    {0x1p+0, 0.0},
    {0x1p-1, 0.0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
};

// Relative error bounds of the double-double values, with a wide margin
// over the analysis (about 2^-98 for exp, 2^-96 for log).
constexpr double kExpEps = 0x1p-90;
constexpr double kLogEps = 0x1p-88;

// expm1(r) for |r| <= 0.35, relative error below 2^-99.
DD expm1_reduced(DD r) {
  const DD s = exact_detail::scale(r, 0x1p-8);
  // Terms from s^6 on are below 2^-70 of s: plain doubles carry them well
  // inside the bound (their error ends up near 2^-110 of the result).
  double tail = kInvFact[11].hi;
  for (int n = 10; n >= 6; --n) tail = tail * s.hi + kInvFact[n].hi;
  DD p{tail, 0.0};
  for (int n = 5; n >= 1; --n) p = add(mul(p, s), kInvFact[n]);
  DD e = mul(p, s);
  for (int i = 0; i < 8; ++i) e = mul(e, add(e, 2.0));
  return e;
}

// exp(z) = 2^k v for |z.hi| < 746, v within a factor 2 of 1.
DD exp_core(DD z, int& k) {
  const double kd = std::floor(z.hi * kInvLn2 + 0.5);
  k = static_cast<int>(kd);
  const double t = z.hi - kd * kLn2Hi;  // exact
  const DD p = two_prod(kd, kLn2Mid);
  DD r = two_sum(t, -p.hi);
  r.lo += (z.lo - p.lo) - kd * kLn2Lo;
  r = fast_two_sum(r.hi, r.lo);
  return add(expm1_reduced(r), 1.0);
}

// log(2^e m) for m in [sqrt(1/2), sqrt(2)), relative error below 2^-96.
DD log_core(double m, int e) {
  const double t = (m - 1.0) / (m + 1.0);
  const double t2 = t * t;
  double series = 1.0 / 21.0;
  for (int j = 19; j >= 1; j -= 2) series = series * t2 + 1.0 / j;
  const double y0 = 2.0 * t * series;

  const DD em1 = expm1_reduced({-y0, 0.0});
  const DD d = add(mul(em1, m), m - 1.0);  // m exp(-y0) - 1; m - 1 is exact
  // log(1 + d) = d - d^2/2 + d^3/3 - ...; |d| is below 2^-55 |y0|.
  DD logm = add(d, -0.5 * d.hi * d.hi);
  logm = add(logm, y0);
  if (e == 0) return logm;
  const double ed = e;
  DD eln2 = two_prod(ed, kLn2Mid);
  eln2.lo += ed * kLn2Lo;
  eln2 = add(eln2, ed * kLn2Hi);  // e * kLn2Hi is exact
  return add(eln2, logm);
}

// Rounds (v.hi + v.lo) 2^k, known with relative error below eps, to the
// nearest double. False if that rounding is not certain.
bool round_scaled(DD v, int k, double eps, double& out) {
  if (v.hi == 0.0) {
    out = 0.0;
    return true;
  }
  const double sign = v.hi < 0.0 ? -1.0 : 1.0;
  if (v.hi < 0.0) v = exact_detail::neg(v);
  int eh = 0;
  static_cast<void>(std::frexp(v.hi, &eh));  // v.hi in [2^(eh-1), 2^eh)
  if (eh - 1 + k >= -1021) {
    // Normal result: round in v's own binade, then scale exactly (or
    // overflow to inf exactly when the rounded value passes the range).
    const double err = eps * v.hi;
    const double a = v.hi + (v.lo - err);
    const double b = v.hi + (v.lo + err);
    if (a != b) return false;
    out = sign * std::ldexp(a, k);
    return true;
  }
  if (eh + k < -1075) {
    // Below half of the smallest subnormal: 0.
    out = sign * 0.0;
    return true;
  }
  // Subnormal (or just normal) result: round to the grid of 2^-1074 as an
  // integer count of that unit.
  const double yh = std::ldexp(v.hi, k + 1074);
  const double yl = std::ldexp(v.lo, k + 1074);
  const double n0 = std::floor(yh);
  const double frac = (yh - n0) + yl;  // yh - n0 is exact
  const double err = eps * yh + 0x1p-60;
  double n = n0;
  if (frac > 0.5 + err) {
    n = n0 + 1.0;
  } else if (frac < -0.5 - err) {
    n = n0 - 1.0;
  } else if (!(frac < 0.5 - err && frac > -0.5 + err)) {
    return false;
  }
  out = sign * std::ldexp(n, -1074);
  return true;
}

bool is_integer(double y) { return std::floor(y) == y; }
bool is_odd_integer(double y) { return is_integer(y) && !is_integer(0.5 * y); }

}  // namespace

double exp(double x) {
  if (std::isnan(x)) return x + x;
  if (x > 710.0) return kInf;
  if (x < -746.0) return 0.0;
  if (x == 0.0) return 1.0;
  int k = 0;
  const DD v = exp_core({x, 0.0}, k);
  double out = 0.0;
  if (round_scaled(v, k, kExpEps, out)) return out;
  return exp_wide(x);
}

double log(double x) {
  if (std::isnan(x)) return x + x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return x;
  if (x == 1.0) return 0.0;
  int e = 0;
  double m = std::frexp(x, &e);  // exact, subnormals included
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  double out = 0.0;
  if (round_scaled(log_core(m, e), 0, kLogEps, out)) return out;
  return log_wide(x);
}

double pow(double x, double y) {
  // The special values of the C standard's annex F.
  if (y == 0.0 || x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y > 0.0) ? 0.0 : kInf;
  }
  const bool odd = is_odd_integer(y);
  if (x == 0.0) {
    if (y < 0.0) return odd ? std::copysign(kInf, x) : kInf;
    return odd ? x : 0.0;
  }
  if (std::isinf(x)) {
    if (x < 0.0) return y < 0.0 ? (odd ? -0.0 : 0.0) : (odd ? -kInf : kInf);
    return y < 0.0 ? 0.0 : kInf;
  }
  if (x < 0.0 && !is_integer(y)) return kNaN;
  const double sign = x < 0.0 && odd ? -1.0 : 1.0;

  // |log x| is at least about 2^-53 for x != 1, so beyond |y| = 2^64 the
  // result overflows or underflows whatever x is.
  // (Such y are even integers, so x = -1 gives 1.)
  if (std::fabs(y) > 0x1p64) {
    if (ax == 1.0) return 1.0;
    return (ax > 1.0) == (y > 0.0) ? sign * kInf : sign * 0.0;
  }

  int e = 0;
  double m = std::frexp(ax, &e);
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  const DD z = mul(log_core(m, e), y);
  if (z.hi > 710.0) return sign * kInf;
  if (z.hi < -746.0) return sign * 0.0;
  int k = 0;
  const DD v = exp_core(z, k);
  // The log's relative error becomes an absolute error of z, and so a
  // relative error of the result, as large as |z| 2^-88.
  const double eps = 0x1p-87 * (std::fabs(z.hi) + 1.0);
  double out = 0.0;
  if (round_scaled(v, k, eps, out)) return sign * out;
  return sign * pow_wide(ax, y);
}

}  // namespace vandrel::exact
