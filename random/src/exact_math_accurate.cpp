// The second reading of exp, log and pow, for the arguments whose
// table-driven evaluation (exact_math.cpp) cannot decide the rounding:
// double-double evaluation with a relative error below about 2^-90 and the
// same rounding test (Ziv's strategy); the result is returned only when
// every number within that bound rounds to the same double, otherwise the
// 448-bit evaluation in exact_math_wide.cpp decides.
//
// exp: x = (64 k + j) ln2/64 + r with |r| <= ln2/128 (ln2/64 in three
// parts, so that r is exact to about 2^-150); exp(r) from its Taylor series
// to degree 11; the result is 2^k 2^(j/64) exp(r), with 2^(j/64) from a
// table of double-doubles.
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
#include "exact_math_rounding.hpp"
#include "exact_math_steps.hpp"

namespace vandrel::exact {

namespace {

using exact_detail::add;
using exact_detail::DD;
using exact_detail::fast_two_sum;
using exact_detail::mul;
using exact_detail::round_scaled;
using exact_detail::two_prod;
using exact_detail::two_sum;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using exact_detail::kLn2Hi;
using exact_detail::kLn2Lo;
using exact_detail::kLn2Mid;

// ln 2 / 64 in three parts the same way; kLn2By64Hi has 36 significant
// bits, so k * kLn2By64Hi is exact for |k| < 2^17.
constexpr double kLn2By64Hi = 0x1.62e42fefa0000p-7;
constexpr double kLn2By64Mid = 0x1.cf79abc9e3b3ap-46;
constexpr double kLn2By64Lo = -0x1.ff0342542fc33p-100;
constexpr double k64ByLn2 = 0x1.71547652b82fep+6;

// 2^(j/64) for j = 0..63 as double-doubles.
constexpr DD kExp2Table[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};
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
// over the analysis (about 2^-96 for exp, 2^-94 for log).
constexpr double kExpEps = 0x1p-90;
constexpr double kLogEps = 0x1p-88;

// exp(z) = 2^k v for |z.hi| < 746, v within a factor 2 of 1, relative
// error below 2^-96. When z is so small that no table entry is used
// (|z| < ln2/128), `em1` receives expm1(z) with the same relative error
// and `tiny` is set.
DD exp_core(DD z, int& k, DD* em1 = nullptr, bool* tiny = nullptr) {
  const double kd = std::floor(z.hi * k64ByLn2 + 0.5);
  const double t = z.hi - kd * kLn2By64Hi;  // exact
  const DD p = two_prod(kd, kLn2By64Mid);
  DD r = two_sum(t, -p.hi);
  r.lo += (z.lo - p.lo) - kd * kLn2By64Lo;
  r = fast_two_sum(r.hi, r.lo);
  // expm1(r), |r| <= ln2/128 + tiny: Taylor series to degree 11
  // (truncation below 2^-108); the terms from degree 5 on are below 2^-43
  // and are summed in plain doubles (their error stays near 2^-98).
  double tail = kInvFact[11].hi;
  for (int n = 10; n >= 5; --n) tail = tail * r.hi + kInvFact[n].hi;
  DD q{tail, 0.0};
  for (int n = 4; n >= 1; --n) q = add(mul(q, r), kInvFact[n]);
  const DD e = mul(q, r);
  const auto n = static_cast<long long>(kd);
  const long long j = ((n % 64) + 64) % 64;
  k = static_cast<int>((n - j) / 64);
  if (tiny != nullptr) *tiny = n == 0;
  if (em1 != nullptr) *em1 = e;
  const DD& T = kExp2Table[j];
  return add(mul(e, T), T);  // T (1 + e)
}

// log(2^e m) for m in [sqrt(1/2), sqrt(2)), relative error below 2^-96.
DD log_core(double m, int e) {
  const double t = (m - 1.0) / (m + 1.0);
  const double t2 = t * t;
  double series = 1.0 / 21.0;
  for (int j = 19; j >= 1; j -= 2) series = series * t2 + 1.0 / j;
  const double y0 = 2.0 * t * series;

  // exp(-y0) - 1, from the series itself near 1 (no cancellation), else
  // by subtraction, which costs at most 8 bits of the 2^-100: |y0| is then
  // above ln2/128.
  int k = 0;
  DD em1{};
  bool tiny = false;
  const DD ex = exp_core({-y0, 0.0}, k, &em1, &tiny);
  if (!tiny) em1 = add(exact_detail::scale(ex, std::ldexp(1.0, k)), -1.0);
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

// log x for finite x > 0 in double-double.
DD log_value(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // exact, subnormals included
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  return log_core(m, e);
}

}  // namespace

double exp_accurate(double x) {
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

double log_accurate(double x) {
  if (std::isnan(x)) return x + x;
  if (x < 0.0) return kNaN;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return x;
  if (x == 1.0) return 0.0;
  double out = 0.0;
  if (round_scaled(log_value(x), 0, kLogEps, out)) return out;
  return log_wide(x);
}

double pow_accurate(double x, double y) {
  // Arguments outside x > 0 finite, x != 1, y finite, nonzero and at most
  // 2^64 in size have simple answers, given by pow itself.
  if (!(x > 0.0) || std::isinf(x) || x == 1.0 || !(std::fabs(y) <= 0x1p64) || y == 0.0) return pow(x, y);
  const DD z = mul(log_value(x), y);
  if (z.hi > 710.0) return kInf;
  if (z.hi < -746.0) return 0.0;
  int k = 0;
  const DD v = exp_core(z, k);
  // The log's relative error becomes an absolute error of z, and so a
  // relative error of the result, as large as |z| 2^-88.
  const double eps = 0x1p-87 * (std::fabs(z.hi) + 1.0);
  double out = 0.0;
  if (round_scaled(v, k, eps, out)) return out;
  return pow_wide(x, y);
}

}  // namespace vandrel::exact

namespace vandrel::exact_detail {

DD exp_accurate_value(DD z, int& k) { return exact::exp_core(z, k); }
DD log_accurate_value(double x) { return exact::log_value(x); }

}  // namespace vandrel::exact_detail
