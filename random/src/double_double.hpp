#pragma once
// Double-double arithmetic: a value hi + lo held as two doubles, with about
// 106 significant bits, built from the basic operations alone. Those are
// correctly rounded on every IEEE platform (with floats evaluated in their
// own precision and no fused multiply-add, which the build guarantees), so
// every result here is the same bit for bit on every platform.
//
// The error-free transformations are Knuth's two-sum and Dekker's product
// with Veltkamp's split (Dekker, "A floating-point technique for extending
// the available precision", 1971).

namespace vandrel::exact_detail {

struct DD {
  double hi = 0.0;
  double lo = 0.0;
};

// s + e == a + b exactly.
inline DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// The same for |a| >= |b| (or a == 0).
inline DD fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a == hi + lo with hi holding the upper 26 bits. |a| below 2^995.
inline DD split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// p + e == a * b exactly (barring underflow).
inline DD two_prod(double a, double b) {
  const double p = a * b;
  const DD x = split(a);
  const DD y = split(b);
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

inline DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DD add(DD a, double b) {
  DD s = two_sum(a.hi, b);
  s.lo += a.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DD mul(DD a, DD b) {
  DD p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

inline DD mul(DD a, double b) {
  DD p = two_prod(a.hi, b);
  p.lo += a.lo * b;
  return fast_two_sum(p.hi, p.lo);
}

inline DD neg(DD a) { return {-a.hi, -a.lo}; }

// Multiplication by a power of two that keeps both parts normal: exact.
inline DD scale(DD a, double power_of_two) { return {a.hi * power_of_two, a.lo * power_of_two}; }

}  // namespace vandrel::exact_detail
