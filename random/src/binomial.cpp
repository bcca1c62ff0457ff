// Binomial variates. The sampler works with p' = min(p, 1 - p) and reflects
// the result when p > 0.5. A reduced mean n p' below 30 uses inversion (a
// sequential search up from 0); from 30 on it uses Kachitvichyanukul and
// Schmeiser, "Binomial random variate generation" (1988), algorithm BTPE:
// a triangle, a parallelogram and two exponential tails as the envelope,
// with exact evaluation near the mode, a squeeze further out and a
// Stirling-series test where the squeeze cannot decide.
//
// The order of draws is part of the reproducibility contract: inversion
// takes one uniform per pass, BTPE two per candidate (the one scaled by p4
// first), and the trivial cases none.
//
// Counts that could pass the int range (n + 1, ix + 1, n - ix + 1 for
// n = 2147483647) are formed in double or 64-bit arithmetic, where they are
// exact; for every smaller n the values are those of plain int arithmetic.

#include <cmath>
#include <cstdint>

#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel {

namespace {

// The Stirling-series correction term of the final BTPE test.
double stirling_tail(double y) {
  const double y2 = y * y;
  return (13860.0 - (462.0 - (132.0 - (99.0 - 140.0 / y2) / y2) / y2) / y2) / y / 166320.0;
}

}  // namespace

std::int32_t RNG::binomial(double p, std::int32_t n) {
  if (n <= 0) return 0;
  if (p <= 0.0) return 0;
  if (p >= 1.0) return n;
  // A NaN probability would reach the BTPE loops with NaN bounds; it gives
  // 0 without a draw, like a probability that is not positive.
  if (std::isnan(p)) return 0;

  BinomialSetup& bs = binomial_setup_;

  const double pr = 1.0 - p <= p ? 1.0 - p : p;  // p'
  const double q = 1.0 - pr;
  const double dn = static_cast<double>(n);
  const double np = dn * pr;
  const double r = pr / q;
  const double g = r * (dn + 1.0);

  if (!bs.matches(p, n)) {
    bs.psave = p;
    bs.nsave = n;
    if (np < 30.0) {
      bs.qn = exact::pow(q, dn);
    } else {
      const double ffm = np + pr;
      bs.m = static_cast<std::int32_t>(ffm);
      bs.fm = bs.m;
      bs.npq = np * q;
      bs.p1 = static_cast<double>(static_cast<std::int32_t>(2.195 * std::sqrt(bs.npq) - 4.6 * q)) + 0.5;
      bs.xm = bs.fm + 0.5;
      bs.xl = bs.xm - bs.p1;
      bs.xr = bs.xm + bs.p1;
      bs.c = 0.134 + 20.5 / (15.3 + bs.fm);
      double a = (ffm - bs.xl) / (ffm - bs.xl * pr);
      bs.xll = a * (1.0 + 0.5 * a);
      a = (bs.xr - ffm) / (bs.xr * q);
      bs.xlr = a * (1.0 + 0.5 * a);
      bs.p2 = bs.p1 * (1.0 + bs.c + bs.c);
      bs.p3 = bs.p2 + bs.c / bs.xll;
      bs.p4 = bs.p3 + bs.c / bs.xlr;
    }
  }

  std::int32_t ix = 0;
  if (np < 30.0) {
    // Inversion. The search covers 0 to 111 and then restarts with a new
    // uniform; past n the factor g/ix - r is zero.
    for (;;) {
      ix = 0;
      double f = bs.qn;
      double u = rand_open01();
      for (;;) {
        if (u < f) goto done;
        if (ix > 110) break;
        u -= f;
        ++ix;
        f *= g / ix - r;
      }
    }
  }

  // BTPE, repeated with fresh draws until a candidate is accepted.
  for (;;) {
    const double u = rand_open01() * bs.p4;
    double v = rand_open01();
    if (u <= bs.p1) {
      // Triangle: accepted without a test.
      ix = static_cast<std::int32_t>(bs.xm - bs.p1 * v + u);
      goto done;
    }
    if (u <= bs.p2) {
      // Parallelogram.
      const double x = bs.xl + (u - bs.p1) / bs.c;
      v = v * bs.c + 1.0 - std::fabs(bs.xm - x) / bs.p1;
      if (v > 1.0 || v <= 0.0) continue;
      ix = static_cast<std::int32_t>(x);
    } else if (u > bs.p3) {
      // Right exponential tail.
      ix = static_cast<std::int32_t>(bs.xr - exact::log(v) / bs.xlr);
      if (ix > n) continue;
      v = v * (u - bs.p3) * bs.xlr;
    } else {
      // Left exponential tail.
      ix = static_cast<std::int32_t>(bs.xl + exact::log(v) / bs.xll);
      if (ix < 0) continue;
      v = v * (u - bs.p2) * bs.xll;
    }

    const std::int32_t k = ix > bs.m ? ix - bs.m : bs.m - ix;
    if (k <= 20 || k >= bs.npq / 2.0 - 1.0) {
      // Explicit evaluation of f(ix)/f(m) by the recurrence.
      double f = 1.0;
      if (bs.m < ix) {
        for (std::int64_t i = std::int64_t{bs.m} + 1; i <= ix; ++i) f = f * (g / static_cast<double>(i) - r);
      } else if (bs.m > ix) {
        for (std::int64_t i = std::int64_t{ix} + 1; i <= bs.m; ++i) f = f / (g / static_cast<double>(i) - r);
      }
      if (v <= f) goto done;
      continue;
    }

    // Squeeze on the log-probability. The constant below has twelve sixes
    // as published; it is not the double nearest 1/6.
    const double fk = k;
    const double amaxp = (fk / bs.npq) * ((fk * (fk / 3.0 + 0.625) + 0.1666666666666) / bs.npq + 0.5);
    const double ynorm = -(fk * fk) / (2.0 * bs.npq);
    const double alv = exact::log(v);
    if (alv < ynorm - amaxp) goto done;
    if (alv > ynorm + amaxp) continue;

    // Final test with the Stirling series.
    const double x1 = static_cast<double>(ix) + 1.0;
    const double f1 = bs.fm + 1.0;
    const double z = dn + 1.0 - bs.fm;
    const double w = static_cast<double>(n - ix) + 1.0;
    const double bound = bs.xm * exact::log(f1 / x1) + (static_cast<double>(n - bs.m) + 0.5) * exact::log(z / w) +
                         static_cast<double>(ix - bs.m) * exact::log(w * pr / (x1 * q)) + stirling_tail(f1) +
                         stirling_tail(z) + stirling_tail(x1) + stirling_tail(w);
    if (alv <= bound) goto done;
  }

done:
  return bs.psave > 0.5 ? n - ix : ix;
}

}  // namespace vandrel
