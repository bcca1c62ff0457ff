// Correctly rounded exp, log and pow, first step: the table-driven step of
// exact_math.cpp with shorter table entries, so that the products that step
// forms exactly with Dekker's algorithm are exact by themselves, and with
// its series in plain doubles. It is good to about 2^-67 (exp, log) where
// the next step is good to 2^-68.7 and 2^-75.6, and needs half the
// operations. Its rounding test passes for all but about one call in
// several thousand; the rest, and the arguments it does not take
// (special values, subnormal logs, results near the ends of the range),
// go on to exact_math.cpp's step, which answers exactly as before.
//
// exp: x = (128 n + j) ln2/128 + r as in exact_math.cpp; 2^(j/128) =
// Th + Tl with Th of 27 significant bits, and r's leading 26 bits r1, so
// that Th r1 is exact: exp(x) = 2^n (Th + Th r1 + [everything below
// 2^-25]), the bracket in plain doubles.
// log: entry i (the nearest 128 (m - 1), as in exact_math.cpp) has c of 8
// significant bits, for which z = m c - 1 (|z| < 2^-7.4) is a double: it
// comes out exact from m's upper 45 bits and the rest, each times c. Then
// log x = e ln2 - log(c) + z + q, q = -z^2/2 + z^3 (1/3 - z/4 + ... - z^5/8)
// in plain doubles, added below the exact sum of the first three.
// pow: exp(y log x), y log x formed in double-double from the log's two
// parts.
//
// The tables are constants from exact_math_tables.py (mpmath at 400 bits),
// which also checks what the sums below assume of them.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "double_double.hpp"
#include "exact_math_steps.hpp"
#include "vandrel/random/exact_math.hpp"

// The fused forms are built for x86-64 with GCC or Clang, which can
// compile a function for FMA and ask the processor whether it has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANDREL_EXACT_FUSED 1
#else
#define VANDREL_EXACT_FUSED 0
#endif

namespace vandrel::exact_detail {

namespace {

#include "exact_math_tables.inc"

// a b + c rounded once. Only the fused forms below call it, compiled for
// processors that have the instruction (x86-64's FMA, where the processor
// reports it); elsewhere it is never reached.
[[gnu::always_inline]] inline double fused_multiply_add(double a, double b, double c) {
#if defined(__GNUC__)
  return __builtin_fma(a, b, c);
#else
  return std::fma(a, b, c);
#endif
}

// The leading 26 significant bits of a double.
double upper26(double a) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~((std::uint64_t{1} << 27) - 1));
}

// exp(zh) = 2^k (hi + mid + prod) for |zh| <= 708, prod the product of
// the series' second-order part with 2^(j/128), so that pow can apply its
// factor exp(zl) to it last; hi is within 2^-8.4 of [1, 2) and
// |mid + prod| < 2^-16.9.
struct ExpParts {
  double hi;
  double mid;
  double prod;
};

// Error budget of hi + (mid + prod) (absolute, for the rounding test as it
// takes the value, unnormalised): w, 2^-77; r = t + w by the fast sum,
// exact where |t| >= |w| and within 2^-73 where not (both are then below
// 2^-25); the series truncated after r^6/6! and its roundings (a value
// below 2^-17.9), 2^-70.8 and 2^-69 (times 2^(j/128)); C and C p, 2^-70.9
// and 2^-69.9; the terms of mid, 2^-80; mid + prod, 2^-70; the rounding
// test's own lo - err and lo + err, 2^-70: 2^-67.4 in all.
[[gnu::always_inline]] inline ExpParts exp_short_core(double zh, int& k) {
  const double kd = (zh * k128ByLn2 + 0x1.8p52) - 0x1.8p52;
  const auto n = static_cast<std::int32_t>(kd);
  const double t = zh - kd * kLn2By128[0];  // exact (|n| < 2^18)
  const DD r = fast_two_sum(t, -(kd * kLn2By128Low));
  const double rh = r.hi;
  const double r1 = upper26(rh);
  const double r2 = rh - r1;  // exact, below 2^-33.5

  // p = expm1(rh) - rh = rh^2/2 + rh^3 (1/6 + rh/24 + rh^2/120 + rh^3/720).
  const double rr = rh * rh;
  const double p = 0.5 * rr + (rr * rh) * ((kExpCoef[0] + rh * kExpCoef[1]) + rr * (kExpCoef[2] + rh * kExpCoef[3]));

  const DD& T = kExp2By128Short[n & 127];
  k = n >> 7;  // floor(n / 128)
  // T (1 + rh + p) (1 + rl): Th + Th r1 exactly (27 + 26 bits), the terms
  // below 2^-25, and C p with C = Th + Tl rounded.
  const DD s = fast_two_sum(T.hi, T.hi * r1);
  const double mid = (s.lo + T.lo) + (T.hi * ((r2 + r.lo) + rh * r.lo) + T.lo * rh);
  return {s.hi, mid, (T.hi + T.lo) * p};
}

// exp(zh + zl) = 2^k (v.hi + v.lo): exp_short_core times exp(zl) = 1 + f,
// f = zl (1 + zl/2 + zl^2/6), for |zl| <= 2^-16. Beyond the budget above:
// f's truncation and roundings, 2^-50.4 |zl| (times the value, below 2);
// (hi + mid) f and adding mid, 2^-51 |zl|; (1 + f) and its product with
// prod, 2^-70 each; the sum into v.lo and the rounding test's lo - err
// and lo + err, 2^-52 |zl| each; and, in pow, zl's own rounding,
// 2^-52 |zl|: 2^-66.7 + 2^-49 |zl| in all.
[[gnu::always_inline]] inline DD exp_short(double zh, double zl, int& k) {
  const ExpParts v = exp_short_core(zh, k);
  const double f = zl * (1.0 + zl * (0.5 + zl * kExpCoef[0]));
  return {v.hi, (v.mid + f * (v.hi + v.mid)) + v.prod * (1.0 + f)};
}

// log x for a normal x > 0 as hi + lo, |lo| < 2^-23.6 (not normalised),
// with |error| <= err_out.
//
// Error budget: z^2 rounded, halved, 2^-68.8; the series truncated after
// z^8/8, 2^-70; t (below 2^-23.8), 2^-75; e ln2's and the table's low
// parts, below 2^-86; the sums into lo and the rounding test's lo - err
// and lo + err, 2^-77 each: 2^-68.2 in all. For entry 0 with e = 0 (x in
// [1 - 2^-9, 1 + 2^-8)) A is 0, the low parts are 0 and the errors are
// relative to z: 2^-61.9 in all.
template <bool kFused>
[[gnu::always_inline]] inline DD log_short(double x, double& err_out) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
  auto m = std::bit_cast<double>(mant | (std::uint64_t{1023} << 52));  // in [1, 2)
  auto i = static_cast<int>(((mant >> 44) + 1) >> 1);                 // nearest 128 (m - 1)
  if (i == 128) {
    m *= 0.5;
    ++e;
    i = 0;
  }
  const LogEntry& L = kLogTableShort[i];
  // m c - 1 is a double (exact_math_tables.py): one fused multiply-add
  // forms it exactly, and so do m's upper 45 bits times the 8-bit c, the
  // rest times c and their sum.
  double z = 0.0;
  if constexpr (kFused) {
    z = fused_multiply_add(m, L.c, -1.0);
  } else {
    const double mh = std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) & ~((std::uint64_t{1} << 8) - 1));
    z = (mh * L.c - 1.0) + (m - mh) * L.c;
  }

  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double pa = kLogCoef[0] + z * kLogCoef[1];
  const double pb = kLogCoef[2] + z * kLogCoef[3];
  const double pc = kLogCoef[4] + z * kLogCoef[5];
  const double t = (z2 * z) * ((pa + z2 * pb) + z4 * pc);  // z^3 (1/3 - z/4 + ... - z^5/8)

  const double ed = e;
  // A = e ln2 - log(c): both high parts are multiples of 2^-42 below 2^10,
  // so their sum is exact, and |A| >= |z| wherever A is not 0; then
  // -z^2/2, below 2^-15.8 and far below |A + z|.
  const DD s = fast_two_sum(ed * kLn2Hi + L.neg_log_hi, z);
  const DD h = fast_two_sum(s.hi, -0.5 * z2);
  const double lo = ((h.lo + s.lo) + (ed * kLn2Mid + L.neg_log_lo)) + t;
  err_out = (i == 0 && e == 0) ? kShortLogNearOneRelErr * std::fabs(h.hi) : kShortLogAbsErr;
  return {h.hi, lo};
}

}  // namespace

// The first step's values, as the functions below form them inline.
DD exp_short_table(double zh, double zl, int& k) { return exp_short(zh, zl, k); }
DD log_short_table(double x, double& err_out) { return log_short<false>(x, err_out); }

}  // namespace vandrel::exact_detail

namespace vandrel::exact {

namespace {

using exact_detail::DD;

// The double nearest (v.hi + v.lo) 2^k, for v within err (absolute) and a
// normal result (v.hi within 2^-8.4 of [1, 2), -1022 <= k <= 1021); false
// when that rounding is not certain.
bool round_scaled_exp(DD v, int k, double err, double& out) {
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a != b) return false;
  out = a * exact_detail::pow2(k);
  return true;
}

// A normal number above 0: the sign bit, zero, subnormals, infinity and
// NaN all fall outside this one unsigned comparison.
bool normal_positive(double x) {
  constexpr std::uint64_t kMinNormal = std::uint64_t{1} << 52;
  constexpr std::uint64_t kInfBits = std::uint64_t{0x7ff} << 52;
  return std::bit_cast<std::uint64_t>(x) - kMinNormal < kInfBits - kMinNormal;
}

// The first step's exp, log and pow, in two forms that give the same
// values bit for bit: the plain one, and one with fused multiply-adds
// where the plain one forms a product or z = m c - 1 exactly with split
// halves (the fused results are those same exact values), compiled for
// processors that have them and taken where the processor reports them.

template <bool kFused>
[[gnu::always_inline]] inline double exp_first(double x) {
  // One test for every argument this step takes (false for NaN).
  if (!(std::fabs(x) <= exact_detail::kExpLimit)) return exact_detail::exp_table_step(x);
  int k = 0;
  const exact_detail::ExpParts v = exact_detail::exp_short_core(x, k);
  double out = 0.0;
  if (round_scaled_exp({v.hi, v.mid + v.prod}, k, exact_detail::kShortExpAbsErr, out)) return out;
  return exact_detail::exp_table_step(x);
}

template <bool kFused>
[[gnu::always_inline]] inline double log_first(double x) {
  if (!normal_positive(x)) return exact_detail::log_table_step(x);
  double err = 0.0;
  const DD v = exact_detail::log_short<kFused>(x, err);
  // log 1 comes out as 0 + 0 with no error; any other |log x| is at least
  // about 2^-53, and the result a normal number.
  const double a = v.hi + (v.lo - err);
  const double b = v.hi + (v.lo + err);
  if (a == b) return a;
  return exact_detail::log_table_step(x);
}

template <bool kFused>
[[gnu::always_inline]] inline double pow_first(double x, double y) {
  // The arguments this step takes: a normal x > 0 and |y| <= 128 (x = 1
  // and y = 0 come out as exactly 1). NaN fails the second test.
  const double ay = std::fabs(y);
  if (!(normal_positive(x) && ay <= exact_detail::kPowMaxY)) return exact_detail::pow_table_step(x, y);
  double log_err = 0.0;
  const DD l = exact_detail::log_short<kFused>(x, log_err);
  // z = y log x: y l.hi exactly, y l.lo rounded (|zl| < 2^-16.6 for
  // |y| <= 128). exp starts from zh while zl is still being formed.
  DD yl;
  if constexpr (kFused) {
    yl.hi = y * l.hi;
    yl.lo = exact_detail::fused_multiply_add(y, l.hi, -yl.hi);
  } else {
    yl = exact_detail::two_prod(y, l.hi);
  }
  const double zh = yl.hi;
  const double zl = yl.lo + y * l.lo;
  if (!(std::fabs(zh) <= exact_detail::kExpLimit)) return exact_detail::pow_table_step(x, y);
  int k = 0;
  const DD v = exact_detail::exp_short(zh, zl, k);
  // The log's error, times |y|, is an absolute error of z and so a
  // relative error of the result of about the same size (v is below 2);
  // zl's rounding and the factor exp(zl) add 2^-49 |zl| at most.
  const double err = exact_detail::kShortExpAbsErr + ay * (2.02 * log_err) + 0x1p-47 * std::fabs(zl);
  double out = 0.0;
  if (round_scaled_exp(v, k, err, out)) return out;
  return exact_detail::pow_table_step(x, y);
}

#if VANDREL_EXACT_FUSED
[[gnu::target("fma")]] double exp_fused(double x) { return exp_first<true>(x); }
[[gnu::target("fma")]] double log_fused(double x) { return log_first<true>(x); }
[[gnu::target("fma")]] double pow_fused(double x, double y) { return pow_first<true>(x, y); }

// Whether this processor runs the fused forms: it has FMA and the system
// keeps the registers that the instructions use (the compiler's check
// covers both). Read once, before main.
bool processor_has_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}
const bool kHasFma = processor_has_fma();
#endif

}  // namespace

#if VANDREL_EXACT_FUSED
double exp(double x) { return kHasFma ? exp_fused(x) : exp_first<false>(x); }
double log(double x) { return kHasFma ? log_fused(x) : log_first<false>(x); }
double pow(double x, double y) { return kHasFma ? pow_fused(x, y) : pow_first<false>(x, y); }
#else
double exp(double x) { return exp_first<false>(x); }
double log(double x) { return log_first<false>(x); }
double pow(double x, double y) { return pow_first<false>(x, y); }
#endif

}  // namespace vandrel::exact

namespace vandrel::exact_detail {

bool first_step_fused_available() {
#if VANDREL_EXACT_FUSED
  return exact::kHasFma;
#else
  return false;
#endif
}

double exp_first_step(double x, bool fused) {
#if VANDREL_EXACT_FUSED
  if (fused && exact::kHasFma) return exact::exp_fused(x);
#endif
  static_cast<void>(fused);
  return exact::exp_first<false>(x);
}

double log_first_step(double x, bool fused) {
#if VANDREL_EXACT_FUSED
  if (fused && exact::kHasFma) return exact::log_fused(x);
#endif
  static_cast<void>(fused);
  return exact::log_first<false>(x);
}

double pow_first_step(double x, double y, bool fused) {
#if VANDREL_EXACT_FUSED
  if (fused && exact::kHasFma) return exact::pow_fused(x, y);
#endif
  static_cast<void>(fused);
  return exact::pow_first<false>(x, y);
}

#if VANDREL_EXACT_FUSED
[[gnu::target("fma")]] DD log_short_table_fused(double x, double& err_out) { return log_short<true>(x, err_out); }
#else
DD log_short_table_fused(double x, double& err_out) { return log_short<false>(x, err_out); }
#endif

}  // namespace vandrel::exact_detail
