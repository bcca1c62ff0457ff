#pragma once
// Goodness-of-fit helpers for tests of random variates: the regularized
// incomplete gamma function (the gamma distribution function, and the
// chi-square tail through it) and chi-square over merged bins.

#include <cmath>
#include <cstddef>
#include <vector>

namespace vandrel::test {

// Lower regularized incomplete gamma P(a, x) and its complement Q(a, x):
// power series below a + 1, Lentz's continued fraction above.
inline double gamma_series(double a, double x) {
  double sum = 1.0 / a;
  double term = sum;
  for (int n = 1; n < 100000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

inline double gamma_fraction(double a, double x) {
  const double tiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

inline double regularized_gamma_p(double a, double x) {
  if (x <= 0.0) return 0.0;
  return x < a + 1.0 ? gamma_series(a, x) : 1.0 - gamma_fraction(a, x);
}

inline double regularized_gamma_q(double a, double x) {
  if (x <= 0.0) return 1.0;
  return x < a + 1.0 ? 1.0 - gamma_series(a, x) : gamma_fraction(a, x);
}

// Upper tail of the chi-square distribution with `df` degrees of freedom.
inline double chi_square_tail(double statistic, double df) {
  return regularized_gamma_q(df / 2.0, statistic / 2.0);
}

struct ChiSquare {
  double statistic = 0.0;
  int df = 0;
  double p_value = 1.0;
};

// Goodness of fit of observed counts to cell probabilities (which must sum
// to 1 over the cells given). Neighbouring cells are merged until each bin
// expects at least `min_expected` observations, so the chi-square
// approximation holds in the tails.
inline ChiSquare chi_square(const std::vector<double>& observed, const std::vector<double>& probability,
                            double min_expected = 20.0) {
  double total = 0.0;
  for (double o : observed) total += o;
  std::vector<double> obs_bins;
  std::vector<double> exp_bins;
  double o_acc = 0.0;
  double e_acc = 0.0;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    o_acc += observed[i];
    e_acc += probability[i] * total;
    if (e_acc >= min_expected) {
      obs_bins.push_back(o_acc);
      exp_bins.push_back(e_acc);
      o_acc = 0.0;
      e_acc = 0.0;
    }
  }
  if (!exp_bins.empty()) {
    obs_bins.back() += o_acc;
    exp_bins.back() += e_acc;
  }
  ChiSquare r;
  for (std::size_t i = 0; i < obs_bins.size(); ++i) {
    const double diff = obs_bins[i] - exp_bins[i];
    r.statistic += diff * diff / exp_bins[i];
  }
  r.df = static_cast<int>(obs_bins.size()) - 1;
  r.p_value = r.df > 0 ? chi_square_tail(r.statistic, r.df) : 0.0;
  return r;
}

}  // namespace vandrel::test
