#pragma once
// Per-instance set-up caches of the gamma, Poisson and binomial samplers.
//
// Each struct holds the values that a sampler computes once for a given
// argument key and reuses while the key repeats. They live inside each RNG
// instance (not in function statics), so two instances used from two
// threads never share anything; results depend only on the draws, so this
// changes no variate.
//
// The member names are those of the published algorithms (Ahrens and
// Dieter's PD for the Poisson sampler, Kachitvichyanukul and Schmeiser's
// BTPE for the binomial one), so the code reads against the papers.

#include <array>
#include <cstdint>

namespace vandrel {

struct GammaSetup {
  // Key: the shape of the squeeze-and-reject step (1 or more; zero never
  // matches).
  double shape = 0.0;
  double d = 0.0;  // shape - 1/3
  double c = 0.0;  // 1 / sqrt(9 d)

  bool matches(double a) const noexcept { return a == shape; }
};

struct PoissonSetup {
  // Key of the set-up below, for both the table and the normal method.
  // Zero never matches: means that are not positive return before the key
  // is compared.
  double muprev = 0.0;
  // Normal method (mean of 10 and above).
  double s = 0.0;      // sqrt(mu)
  double d = 0.0;      // 6 mu^2
  double big_l = 0.0;  // floor(mu - 1.1484): truncated deviates from here on are accepted at once
  // Correction values of the density comparison, computed only when a call
  // first needs them, under their own key.
  double muprev2 = 0.0;
  double omega = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double c3 = 0.0;
  double c2 = 0.0;
  double c1 = 0.0;
  double c0 = 0.0;
  double c = 0.0;
  // Table method (mean below 10).
  std::int32_t m = 0;  // where a search for a large uniform may start
  std::int32_t l = 0;  // highest filled table index, 0 for an empty table, at most 35
  double p = 0.0;      // probability of the value l
  double q = 0.0;      // cumulative probability of 0..l
  double p0 = 0.0;     // exp(-mu)
  std::array<double, 36> pp{};  // pp[k]: cumulative probability of 0..k, k = 1..l

  bool matches(double mu) const noexcept { return mu == muprev; }
  bool corrections_match(double mu) const noexcept { return mu == muprev2; }
};

struct BinomialSetup {
  // Key: the probability as passed (before reduction to min(p, 1-p)) and
  // the count. -1 matches no call that reaches the set-up.
  double psave = -1.0;
  std::int32_t nsave = -1;
  // Inversion (reduced mean below 30).
  double qn = 0.0;  // (1-p')^n
  // BTPE (reduced mean of 30 and above).
  std::int32_t m = 0;  // mode
  double fm = 0.0;
  double npq = 0.0;
  double p1 = 0.0;  // half-width (and area) of the triangle
  double xm = 0.0;  // centre of the triangle
  double xl = 0.0;  // left end of triangle and parallelogram
  double xr = 0.0;  // right end
  double c = 0.0;   // scale of the parallelogram and of the tails
  double xll = 0.0; // rate of the left exponential tail
  double xlr = 0.0; // rate of the right exponential tail
  double p2 = 0.0;  // cumulative envelope areas
  double p3 = 0.0;
  double p4 = 0.0;

  bool matches(double p, std::int32_t n) const noexcept { return p == psave && n == nsave; }
};

}  // namespace vandrel
