// Poisson variates: Ahrens and Dieter, "Computer generation of Poisson
// deviates from modified normal distributions" (1982), algorithm PD.
//
// Below a mean of 10 the variate comes from inversion against a table of
// cumulative probabilities that is built lazily and kept while the mean
// repeats. From 10 on a truncated normal deviate is accepted at once, after a
// squeeze, or after an exact comparison of probabilities; failing that,
// candidates come from a double-exponential envelope.
//
// The order of draws is part of the reproducibility contract. Table method:
// one uniform per pass. Normal method: one normal, then the squeeze's
// uniform if it gets that far, then one exponential followed by one uniform
// per pass of the envelope step.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel {

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;  // sqrt(2 pi), pi = 3.141592653589793
constexpr double kOneSeventh = 0.14285714285714285;
constexpr double kOneTwelfth = 0.08333333333333333;
constexpr double kOneTwentyFourth = 0.041666666666666664;

constexpr double kFact[10] = {1.0, 1.0, 2.0, 6.0, 24.0, 120.0, 720.0, 5040.0, 40320.0, 362880.0};

// Coefficients of the series for log of the Poisson-to-normal ratio, as
// published (a1 has seven digits, not 1/3).
constexpr double a0 = -0.5;
constexpr double a1 = 0.3333333;
constexpr double a2 = -0.2500068;
constexpr double a3 = 0.2000118;
constexpr double a4 = -0.1661269;
constexpr double a5 = 0.1421878;
constexpr double a6 = -0.1384794;
constexpr double a7 = 0.125006;

constexpr std::int32_t kTableEnd = 35;

// Variates are clamped to the int range. The normal method works on 64-bit
// candidates, so a mean whose variate can exceed 2147483647 yields
// min(variate, 2147483647) with the same draws, and every variate that fits
// is the one the int arithmetic would give.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

// From this mean on (and for +inf) the clamped variate is 2147483647 with a
// probability that differs from 1 by far less than 1e-300 (it is more than
// 30000 standard deviations below the mean), so it is returned without a
// draw. It also keeps every candidate well inside the 64-bit range.
constexpr double kSaturatedMean = 4294967296.0;  // 2^32

struct Density {
  double px;
  double py;
  double fx;
  double fy;
};

// The density step: log-ratio px and factor py of the Poisson probability
// of k, and the normal counterparts fx and fy.
Density density(const PoissonSetup& ps, double mu, std::int64_t k, double fk, double delta) {
  Density r{};
  if (k <= 9) {
    r.px = -mu;
    r.py = exact::pow(mu, static_cast<double>(k)) / kFact[k];
  } else {
    double del = kOneTwelfth / fk;
    del = del * (1.0 - 4.8 * del * del);
    const double v = delta / fk;
    if (std::fabs(v) <= 0.25) {
      r.px = fk * v * v * (((((((a7 * v + a6) * v + a5) * v + a4) * v + a3) * v + a2) * v + a1) * v + a0) -
             del;
    } else {
      r.px = fk * exact::log(1.0 + v) - delta - del;
    }
    r.py = 1.0 / (kSqrt2Pi * std::sqrt(fk));
  }
  const double x = (0.5 - delta) / ps.s;
  const double x2 = x * x;
  r.fx = -0.5 * x2;
  r.fy = ps.omega * (((ps.c3 * x2 + ps.c2) * x2 + ps.c1) * x2 + ps.c0);
  return r;
}

std::int32_t clamp_to_int(std::int64_t k) {
  return static_cast<std::int32_t>(k < kIntMax ? k : kIntMax);
}

}  // namespace

std::int32_t RNG::poisson(double mu) {
  if (mu <= 0.0) return 0;
  // A NaN mean would search the table for ever (no comparison with NaN
  // succeeds); it is answered like a mean that is not positive.
  if (std::isnan(mu)) return 0;
  if (mu >= kSaturatedMean) return static_cast<std::int32_t>(kIntMax);

  PoissonSetup& ps = poisson_setup_;

  if (mu < 10.0) {
    // Table method (PD, case B).
    if (!ps.matches(mu)) {
      ps.muprev = mu;
      ps.m = mu > 1.0 ? static_cast<std::int32_t>(mu) : 1;
      ps.l = 0;
      ps.p = ps.q = ps.p0 = exact::exp(-mu);
    }
    for (;;) {
      const double u = rand_open01();
      if (u <= ps.p0) return 0;
      if (ps.l > 0) {
        // For mu < 10 the cumulative probability below the mode stays under
        // 0.458, so a large uniform can skip the low entries.
        const std::int32_t j = u > 0.458 ? (ps.l < ps.m ? ps.l : ps.m) : 1;
        for (std::int32_t k = j; k <= ps.l; ++k) {
          if (u <= ps.pp[static_cast<std::size_t>(k)]) return k;
        }
        if (ps.l == kTableEnd) continue;
      }
      for (std::int32_t k = ps.l + 1; k <= kTableEnd; ++k) {
        ps.p = ps.p * (mu / k);
        ps.q = ps.q + ps.p;
        ps.pp[static_cast<std::size_t>(k)] = ps.q;
        if (u <= ps.q) {
          ps.l = k;
          return k;
        }
      }
      // Values above 35 are never returned: the uniform is drawn again.
      ps.l = kTableEnd;
    }
  }

  // Normal method (PD, case A).
  bool renewed = false;
  if (!ps.matches(mu)) {
    ps.muprev = mu;
    ps.s = std::sqrt(mu);
    ps.d = 6.0 * mu * mu;
    ps.big_l = std::floor(mu - 1.1484);
    renewed = true;
  }

  const double g = mu + ps.s * RNOR();
  std::int64_t k = 0;
  double fk = 0.0;
  double delta = 0.0;
  double u = 0.0;
  if (g >= 0.0) {
    k = static_cast<std::int64_t>(g);
    if (static_cast<double>(k) >= ps.big_l) return clamp_to_int(k);
    fk = static_cast<double>(k);
    delta = mu - fk;
    u = rand_open01();
    if (ps.d * u >= delta * delta * delta) return clamp_to_int(k);
  }

  if (renewed || !ps.corrections_match(mu)) {
    ps.muprev2 = mu;
    ps.omega = 1.0 / (kSqrt2Pi * ps.s);
    ps.b1 = kOneTwentyFourth / mu;
    ps.b2 = 0.3 * ps.b1 * ps.b1;
    ps.c3 = kOneSeventh * ps.b1 * ps.b2;
    ps.c2 = ps.b2 - 15.0 * ps.c3;
    ps.c1 = ps.b1 - 6.0 * ps.b2 + 45.0 * ps.c3;
    ps.c0 = 1.0 - ps.b1 + 3.0 * ps.b2 - 15.0 * ps.c3;
    ps.c = 0.1069 / mu;
  }

  if (g >= 0.0) {
    const Density r = density(ps, mu, k, fk, delta);
    if (r.fy - u * r.fy <= r.py * exact::exp(r.px - r.fx)) return clamp_to_int(k);
  }

  // Double-exponential envelope (PD, step E).
  for (;;) {
    const double e = REXP();
    u = 2.0 * rand_open01() - 1.0;
    const double t = u > 0.0 ? 1.8 + std::fabs(e) : 1.8 - std::fabs(e);
    if (t <= -0.6744) continue;
    k = static_cast<std::int64_t>(mu + ps.s * t);
    fk = static_cast<double>(k);
    delta = mu - fk;
    const Density r = density(ps, mu, k, fk, delta);
    if (ps.c * std::fabs(u) <= r.py * exact::exp(r.px + e) - r.fy * exact::exp(r.fx + e)) return clamp_to_int(k);
  }
}

}  // namespace vandrel
