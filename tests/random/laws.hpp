#pragma once
// The exact laws of the Poisson and binomial samplers, in logs, for the
// goodness-of-fit tests.

#include <cmath>

namespace vandrel::test {

// Log of the Poisson and binomial probabilities, from lgamma.
inline double log_poisson_pmf(double mu, double k) { return k * std::log(mu) - mu - std::lgamma(k + 1.0); }

inline double log_binomial_pmf(double p, double n, double k) {
  return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
         (n - k) * std::log1p(-p);
}

}  // namespace vandrel::test
