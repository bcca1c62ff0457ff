// Gamma variates: Marsaglia and Tsang, "A simple method for generating gamma
// variables" (2000), with their boost for shapes below 1.
//
// The order of draws is part of the reproducibility contract: each attempt
// takes normals until v > 0, then exactly one uniform; for a shape below 1
// the whole shape + 1 draw comes first and one more uniform last. The
// array form keeps that order and every value.

#include <cmath>
#include <limits>

#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace vandrel {

namespace {

// Squeeze-and-reject for shape >= 1 (and for any shape for which shape < 1
// is false). Returns d * v, the variate for rate 1; callers divide by the
// rate. The boost calls this directly rather than recursing, so a call is
// never more than one level deep. d and c come from the instance's set-up
// for this shape.
double gamma_at_least_one(RNG& g, const GammaSetup& gs) {
  const double d = gs.d;
  const double c = gs.c;
  for (;;) {
    double x = 0.0;
    double v = 0.0;
    // A normal with v <= 0 is discarded without drawing its uniform.
    do {
      x = g.RNOR();
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * (v * v);
    const double u = g.rand_open01();
    const double x2 = x * x;
    // The squeeze decides about 92% of attempts without a logarithm (measured
    // for shapes 1 to 100); 96% (shape 1) to 99.98% (shape 100) of attempts
    // are accepted in all.
    if (u < 1.0 - 0.0331 * x2 * x2) return d * v;
    if (exact::log(u) < 0.5 * x2 + d * (1.0 - v + exact::log(v))) return d * v;
  }
}

// The squeeze-and-reject step's constants, kept while its shape repeats.
void prepare(GammaSetup& gs, double boosted) {
  if (!gs.matches(boosted)) {
    gs.shape = boosted;
    gs.d = boosted - 1.0 / 3.0;
    gs.c = 1.0 / std::sqrt(9.0 * gs.d);
  }
}

}  // namespace

double RNG::gamma(double shape, double rate) {
  // Outside the domain (shape or rate at or below 0, or infinite) the answer
  // is a quiet NaN and no draw is made. Without this, a negative shape would
  // climb one boost level per unit of shape, and the other arguments would
  // give values that are no gamma variate (+inf, or a negative number from
  // the plain division by the rate). A NaN shape or rate is not refused: a
  // NaN shape takes the main path (shape < 1 is false), the squeeze still
  // decides between finite numbers and the call returns NaN after its usual
  // draws; a NaN rate passes through the division. Either way the stream
  // advances as for any other call.
  if (shape <= 0.0 || rate <= 0.0 || std::isinf(shape) || std::isinf(rate)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  GammaSetup& gs = gamma_setup_;
  prepare(gs, shape < 1.0 ? shape + 1.0 : shape);
  if (shape < 1.0) {
    const double dv = gamma_at_least_one(*this, gs);
    const double big_g = dv / rate;
    const double u = rand_open01();
    const double x = big_g * exact::pow(u, 1.0 / shape);
    // With a tiny shape and a tiny rate, G can overflow to +inf while
    // U^(1/shape) underflows to 0; the product, NaN, is then formed in logs
    // instead. Every other result is the plain product.
    if (std::isnan(x)) return exact::exp(exact::log(dv) + exact::log(u) / shape - exact::log(rate));
    return x;
  }
  return gamma_at_least_one(*this, gs) / rate;
}

// The calls' variates, n of them. Only the boost gains from an array: each
// variate waits on a pow, which exact::pow_array takes several at a time.
// The main path, and the arguments refused or passed through as NaN, are
// the calls themselves.
void RNG::gamma(double shape, double rate, double* out, std::size_t n) {
  if (!(shape < 1.0) || shape <= 0.0 || rate <= 0.0 || std::isinf(rate)) {
    for (std::size_t j = 0; j < n; ++j) out[j] = gamma(shape, rate);
    return;
  }
  // The draws of each variate in turn, as the calls take them (the
  // shape + 1 variate, then the uniform); then the block's pows at once,
  // and the products as the calls form them.
  constexpr std::size_t kBlock = 256;
  double dv[kBlock];
  double u[kBlock];
  double p[kBlock];
  const double inv_shape = 1.0 / shape;
  GammaSetup& gs = gamma_setup_;
  prepare(gs, shape + 1.0);
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t m = n - start < kBlock ? n - start : kBlock;
    for (std::size_t j = 0; j < m; ++j) {
      dv[j] = gamma_at_least_one(*this, gs);
      u[j] = rand_open01();
    }
    exact::pow_array(u, inv_shape, p, m);
    for (std::size_t j = 0; j < m; ++j) {
      const double x = dv[j] / rate * p[j];
      out[start + j] = std::isnan(x) ? exact::exp(exact::log(dv[j]) + exact::log(u[j]) / shape - exact::log(rate)) : x;
    }
  }
}

}  // namespace vandrel
