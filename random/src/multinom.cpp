// Multinomial variates by the conditional-binomial method: each category but
// the last draws its count from the binomial sampler, given the trials not
// yet placed and its share of the weight not yet used; the last category
// takes what remains. The binomial sampler makes every draw.
//
// Weights that are NaN or negative count as 0. Beyond that:
//  - If any weight is +inf, the infinite categories share the trials as if
//    each had weight 1 and every finite weight were 0 (the limit of a weight
//    growing without bound).
//  - If the finite weights are valid but their sum overflows, all of them
//    are scaled by 2^-64 first. Scaling by a power of two keeps the shares,
//    so the draws are those of the scaled-down weights.
//  - A count above 2147483647 (the binomial sampler's limit) is drawn as a
//    sum of binomials over chunks of at most 2147483647 trials, with the
//    same share; the sum has the binomial law of the whole count.
// In every case the counts sum to n whenever some weight is valid and
// positive.

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace vandrel {

namespace {

constexpr std::uint32_t kIntMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

void RNG::multinom(std::uint32_t n, const double* prob, std::uint32_t K, std::uint32_t* counts) {
  if (K == 0) return;
  for (std::uint32_t j = 0; j < K; ++j) counts[j] = 0;
  if (n == 0) return;

  std::vector<double> w(K);
  double sum = 0.0;
  bool infinite = false;
  for (std::uint32_t j = 0; j < K; ++j) {
    const double x = prob[j];
    w[j] = (!std::isnan(x) && x >= 0.0) ? x : 0.0;
    sum += w[j];
    if (std::isinf(w[j])) infinite = true;
  }
  if (infinite) {
    sum = 0.0;
    for (double& x : w) {
      x = std::isinf(x) ? 1.0 : 0.0;
      sum += x;
    }
  } else if (std::isinf(sum)) {
    sum = 0.0;
    for (double& x : w) {
      x = std::ldexp(x, -64);
      sum += x;
    }
  }
  if (sum == 0.0) return;

  for (std::uint32_t k = 0; k + 1 < K; ++k) {
    if (w[k] > 0.0) {
      const double share = w[k] / sum;
      // Counts beyond the int range are drawn in chunks of at most
      // 2147483647 trials (at most three); one chunk otherwise.
      std::uint32_t c = 0;
      for (std::uint32_t left = n; left > 0;) {
        const std::uint32_t chunk = left < kIntMax ? left : kIntMax;
        c += static_cast<std::uint32_t>(binomial(share, static_cast<std::int32_t>(chunk)));
        left -= chunk;
      }
      counts[k] = c;
      n -= c;
    }
    if (n == 0) return;
    sum -= w[k];
  }
  counts[K - 1] = n;
}

void RNG::multinom(std::uint32_t n, const std::vector<double>& prob, std::vector<std::uint32_t>& counts) {
  if (prob.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("multinom: more than 4294967295 categories");
  }
  counts.resize(prob.size());
  multinom(n, prob.data(), static_cast<std::uint32_t>(prob.size()), counts.data());
}

}  // namespace vandrel
