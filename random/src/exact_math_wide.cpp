// exp, log and pow in 448-bit fixed-point arithmetic: the decision for the
// rare arguments whose double-double value lies too near a rounding
// boundary, and a second, independent reading of the fast path for tests.
//
// Numbers are sign and magnitude, 2 integer and 14 fraction words of 32
// bits, with every operation truncating at 2^-448. exp: Taylor series of
// exp(r) after x = k ln2 + r (ln 2 = 2 atanh(1/3), summed in the same
// arithmetic); log: two Newton steps on that exp from the double-double
// estimate; pow: exp(y log x). Each value comes out with an absolute error
// below about 2^-430.
//
// Rounding: the bits below the result's last place are read directly. An
// exp or log is never within 2^-300 of a rounding boundary (the closest
// cases over all doubles, found by exhaustive search, are near 2^-120), so
// the rounding read off is the correct one; a pow can be exactly a
// midpoint (1.5^2 has 4 bits, (1 + 2^-26)^2 has 54), and a value this near
// a midpoint is taken as that midpoint and rounded to even.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vandrel/random/exact_math.hpp"

namespace vandrel::exact {

namespace {

constexpr int kIntWords = 2;
constexpr int kFracWords = 14;
constexpr int kWords = kIntWords + kFracWords;
constexpr int kFracBits = 32 * kFracWords;

struct Fixed {
  bool negative = false;
  std::array<std::uint32_t, kWords> w{};  // little-endian magnitude

  bool is_zero() const {
    for (std::uint32_t x : w)
      if (x != 0) return false;
    return true;
  }
};

int compare_magnitude(const Fixed& a, const Fixed& b) {
  for (int i = kWords - 1; i >= 0; --i) {
    const auto u = static_cast<std::size_t>(i);
    if (a.w[u] != b.w[u]) return a.w[u] < b.w[u] ? -1 : 1;
  }
  return 0;
}

// |a| + |b| and |a| - |b| (for |a| >= |b|).
std::array<std::uint32_t, kWords> add_magnitude(const Fixed& a, const Fixed& b) {
  std::array<std::uint32_t, kWords> r{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < kWords; ++i) {
    const std::uint64_t s = std::uint64_t{a.w[i]} + b.w[i] + carry;
    r[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

std::array<std::uint32_t, kWords> sub_magnitude(const Fixed& a, const Fixed& b) {
  std::array<std::uint32_t, kWords> r{};
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < kWords; ++i) {
    std::int64_t d = std::int64_t{a.w[i]} - b.w[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += std::int64_t{1} << 32;
    r[i] = static_cast<std::uint32_t>(d);
  }
  return r;
}

Fixed operator+(const Fixed& a, const Fixed& b) {
  Fixed r;
  if (a.negative == b.negative) {
    r.w = add_magnitude(a, b);
    r.negative = a.negative;
  } else if (compare_magnitude(a, b) >= 0) {
    r.w = sub_magnitude(a, b);
    r.negative = a.negative;
  } else {
    r.w = sub_magnitude(b, a);
    r.negative = b.negative;
  }
  if (r.is_zero()) r.negative = false;
  return r;
}

Fixed operator-(Fixed a) {
  if (!a.is_zero()) a.negative = !a.negative;
  return a;
}

Fixed operator-(const Fixed& a, const Fixed& b) { return a + (-b); }

Fixed operator*(const Fixed& a, const Fixed& b) {
  std::array<std::uint64_t, 2 * kWords + 1> acc{};
  for (std::size_t i = 0; i < kWords; ++i) {
    if (a.w[i] == 0) continue;
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < kWords; ++j) {
      const std::uint64_t t = std::uint64_t{a.w[i]} * b.w[j] + (acc[i + j] & 0xFFFFFFFFu) + carry;
      acc[i + j] = t & 0xFFFFFFFFu;
      carry = t >> 32;
    }
    for (std::size_t k = i + kWords; carry != 0; ++k) {
      const std::uint64_t t = acc[k] + carry;
      acc[k] = t & 0xFFFFFFFFu;
      carry = t >> 32;
    }
  }
  Fixed r;
  for (std::size_t i = 0; i < kWords; ++i) r.w[i] = static_cast<std::uint32_t>(acc[i + kFracWords]);
  r.negative = a.negative != b.negative && !r.is_zero();
  return r;
}

Fixed times(Fixed a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (std::uint32_t& x : a.w) {
    const std::uint64_t t = std::uint64_t{x} * m + carry;
    x = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return a;
}

Fixed divided(Fixed a, std::uint32_t d) {
  std::uint64_t rem = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    const auto u = static_cast<std::size_t>(i);
    const std::uint64_t cur = (rem << 32) | a.w[u];
    a.w[u] = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
  if (a.is_zero()) a.negative = false;
  return a;
}

Fixed integer(std::uint32_t n) {
  Fixed r;
  r.w[kFracWords] = n;
  return r;
}

// The exact value of a double with |d| < 2^64; bits below 2^-448 dropped.
Fixed from_double(double d) {
  Fixed r;
  if (d == 0.0) return r;
  r.negative = d < 0.0;
  int e = 0;
  const double f = std::frexp(std::fabs(d), &e);
  auto mant = static_cast<std::uint64_t>(std::ldexp(f, 53));  // exact
  int pos = e - 53 + kFracBits;  // bit index of the mantissa's lowest bit
  if (pos < 0) {
    mant = -pos >= 64 ? 0 : mant >> -pos;
    pos = 0;
  }
  for (int b = 0; b < 64 && mant != 0; ++b, mant >>= 1) {
    if ((mant & 1u) == 0) continue;
    const int at = pos + b;
    r.w[static_cast<std::size_t>(at / 32)] |= std::uint32_t{1} << (at % 32);
  }
  return r;
}

// A double near the value, for choosing a reduction.
double approximate(const Fixed& a) {
  double r = 0.0;
  for (int i = kWords - 1; i >= kWords - 5; --i) {
    r += std::ldexp(static_cast<double>(a.w[static_cast<std::size_t>(i)]), 32 * (i - kFracWords));
  }
  return a.negative ? -r : r;
}

const Fixed& ln2() {
  // 2 atanh(1/3) = 2 sum 1 / ((2j + 1) 3^(2j + 1)).
  static const Fixed value = [] {
    Fixed power = divided(integer(1), 3);
    Fixed sum;
    for (std::uint32_t j = 0; !power.is_zero(); ++j) {
      sum = sum + divided(power, 2 * j + 1);
      power = divided(power, 9);
    }
    return times(sum, 2);
  }();
  return value;
}

// exp(z) = 2^k e for |z| < 2^11, e in about [0.7, 1.42].
Fixed exp_fixed(const Fixed& z, int& k) {
  const double kd = std::floor(approximate(z) / 0.6931471805599453 + 0.5);
  k = static_cast<int>(kd);
  Fixed kln2 = times(ln2(), static_cast<std::uint32_t>(std::fabs(kd)));
  if (kd < 0.0) kln2 = -kln2;
  const Fixed r = z - kln2;
  Fixed sum = integer(1);
  Fixed term = integer(1);
  for (std::uint32_t n = 1; !term.is_zero(); ++n) {
    term = divided(term * r, n);
    sum = sum + term;
  }
  return sum;
}

Fixed scaled_by_power_of_two(Fixed a, int k) {
  // Only |k| <= 1 occurs: the exp of a log of m in [sqrt(1/2), sqrt(2)).
  if (k > 0) return times(a, 2);
  if (k < 0) return divided(a, 2);
  return a;
}

// log(x) for finite x > 0, unrounded.
Fixed log_fixed(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0x1.6a09e667f3bcdp-1) {
    m *= 2.0;
    --e;
  }
  // A start good to about 2^-50 (each step squares the error).
  const Fixed fm = from_double(m);
  const double t = (m - 1.0) / (m + 1.0);
  const double t2 = t * t;
  Fixed y = from_double(2.0 * t * (1.0 + t2 / 3.0 + t2 * t2 / 5.0 + t2 * t2 * t2 / 7.0));
  for (int step = 0; step < 3; ++step) {
    int k = 0;
    const Fixed unscaled = exp_fixed(-y, k);
    const Fixed ex = scaled_by_power_of_two(unscaled, k);
    const Fixed d = fm * ex - integer(1);
    y = y + d - divided(d * d, 2);
  }
  Fixed eln2 = times(ln2(), static_cast<std::uint32_t>(e < 0 ? -e : e));
  if (e < 0) eln2 = -eln2;
  return y + eln2;
}

bool bit(const Fixed& a, int i) { return (a.w[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u; }

// The double nearest (+-a) 2^k, a value held with an absolute error far
// below 2^-400 of its size.
double round_fixed(const Fixed& a, int k) {
  int top = -1;
  for (int i = 32 * kWords - 1; i >= 0; --i) {
    if (bit(a, i)) {
      top = i;
      break;
    }
  }
  const double sign = a.negative ? -1.0 : 1.0;
  if (top < 0) return sign * 0.0;
  // Value = a.w * 2^(k - kFracBits); its leading bit has exponent lead.
  const int lead = top - kFracBits + k;
  if (lead > 1023) return sign * std::numeric_limits<double>::infinity();
  const int grid = lead - 52 > -1074 ? lead - 52 : -1074;
  const int cut = grid - (k - kFracBits);  // bits below index `cut` are dropped
  if (cut > top + 1) return sign * 0.0;    // below half of the smallest subnormal
  std::uint64_t n = 0;
  for (int i = top; i >= cut && i >= 0; --i) n = (n << 1) | (bit(a, i) ? 1u : 0u);
  if (cut <= 0) return sign * std::ldexp(static_cast<double>(n << -cut), grid);
  // The bits below the last place: the half bit, then the rest down to a
  // margin of 2^20 units of the last word (the value's error is far below).
  constexpr int kMargin = 20;
  const bool half = bit(a, cut - 1);
  // Half set with zeros after it, or half clear with ones after it: a
  // midpoint (exact, or within the margin of one), rounded to even.
  bool at_midpoint = true;
  for (int i = cut - 2; i >= kMargin; --i) {
    if (bit(a, i) == half) {
      at_midpoint = false;
      break;
    }
  }
  bool up = half;
  if (at_midpoint) up = (n & 1u) != 0;
  if (up) ++n;
  return sign * std::ldexp(static_cast<double>(n), grid);
}

}  // namespace

double exp_wide(double x) {
  if (std::isnan(x)) return x + x;
  if (x > 710.0) return std::numeric_limits<double>::infinity();
  if (x < -746.0) return 0.0;
  int k = 0;
  const Fixed e = exp_fixed(from_double(x), k);
  return round_fixed(e, k);
}

double log_wide(double x) {
  if (std::isnan(x)) return x + x;
  if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  return round_fixed(log_fixed(x), 0);
}

double pow_wide(double x, double y) {
  // Arguments outside x > 0 finite and 2^-300 <= |y| <= 2^64 have simple
  // answers that the fast path gives exactly.
  if (!(x > 0.0) || std::isinf(x) || std::isnan(y) || std::isinf(y) || std::fabs(y) > 0x1p64 || x == 1.0) {
    return pow(x, y);
  }
  if (std::fabs(y) < 0x1p-300) return 1.0;  // |y log x| < 2^-290
  const Fixed l = log_fixed(x);
  const double approx = approximate(l) * y;  // decides far outside the range
  if (approx > 720.0) return std::numeric_limits<double>::infinity();
  if (approx < -756.0) return 0.0;
  const Fixed z = l * from_double(y);
  int k = 0;
  const Fixed e = exp_fixed(z, k);
  return round_fixed(e, k);
}

}  // namespace vandrel::exact
