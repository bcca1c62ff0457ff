#pragma once
// The rounding test shared by the two double-double evaluations of
// exact_math.cpp and exact_math_accurate.cpp: a value known to within a
// relative error bound is rounded only when every number within that bound
// rounds to the same double.

#include <cmath>

#include "double_double.hpp"

namespace vandrel::exact_detail {

// Rounds (v.hi + v.lo) 2^k, known with relative error below eps, to the
// nearest double. False if that rounding is not certain.
inline bool round_scaled(DD v, int k, double eps, double& out) {
  if (v.hi == 0.0) {
    out = 0.0;
    return true;
  }
  const double sign = v.hi < 0.0 ? -1.0 : 1.0;
  if (v.hi < 0.0) v = neg(v);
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

// floor(y) == y, without the call floor is on processors that lack a
// rounding instruction: below 2^52, adding and removing 2^52 rounds to an
// integer exactly; from 2^52 on every double is one (and so is inf).
inline bool is_integer(double y) {
  const double a = std::fabs(y);
  if (!(a < 0x1p52)) return a == a;
  return (a + 0x1p52) - 0x1p52 == a;
}

// An integer whose half is not one: below 2^53, an odd integer.
inline bool is_odd_integer(double y) {
  const double a = std::fabs(y);
  if (!(a < 0x1p53)) return false;
  const auto n = static_cast<long long>(a);
  return static_cast<double>(n) == a && (n & 1) != 0;
}

}  // namespace vandrel::exact_detail
