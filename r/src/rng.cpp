// The random library's generator behind rng(): one RNG per R object, and
// the two C library generators seeded alongside it, as `vandrel draw`
// seeds each kind with --seed S.
//
// A sampler's k-th call takes the k-th value of each argument vector,
// recycled, exactly as a comma list in `vandrel draw` is used in turn; so
// g$poisson(4, c(3, 20)) gives the draws of `draw poisson 3,20`.

#include <Rcpp.h>

#include <cstdint>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/random/rng.hpp"

using namespace vandrel;

namespace {

struct Generators {
  explicit Generators(std::uint32_t s) : rng(s), gnu(s), windows(s) {}
  RNG rng;
  GnuRandom gnu;
  WindowsRand windows;
};

using Handle = Rcpp::XPtr<Generators>;

Generators& open(SEXP handle) {
  Handle h(handle);
  if (h.get() == nullptr) {
    throw std::invalid_argument(
        "this generator did not survive being saved and loaded; save g$state() and restore it with set_state()");
  }
  return *h;
}

template <class Vector, class Draw>
Vector draws(R_xlen_t n, Draw&& draw) {
  Vector out(n);
  for (R_xlen_t k = 0; k < n; ++k) out[k] = draw(k);
  return out;
}

template <class V>
auto at(const V& v, R_xlen_t k) {
  return v[k % v.size()];
}

}  // namespace

// [[Rcpp::export]]
SEXP cpp_rng_new(double seed) { return Handle(new Generators(static_cast<std::uint32_t>(seed)), true); }

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_state(SEXP handle) {
  const auto s = open(handle).rng.state();
  return Rcpp::NumericVector(s.begin(), s.end());
}

// [[Rcpp::export]]
void cpp_rng_set_state(SEXP handle, Rcpp::NumericVector words) {
  std::array<std::uint32_t, 4> s{};
  for (std::size_t j = 0; j < 4; ++j) s[j] = static_cast<std::uint32_t>(words[static_cast<R_xlen_t>(j)]);
  open(handle).rng.set_state(s);
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_int32(SEXP handle, R_xlen_t n) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t) { return static_cast<double>(g.rand_int32()); });
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_open01(SEXP handle, R_xlen_t n) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t) { return g.rand_open01(); });
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_rexp(SEXP handle, R_xlen_t n) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t) { return g.REXP(); });
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_rnor(SEXP handle, R_xlen_t n) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t) { return g.RNOR(); });
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_exponential(SEXP handle, R_xlen_t n, Rcpp::NumericVector rate) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t k) { return g.exponential(at(rate, k)); });
}

// [[Rcpp::export]]
Rcpp::NumericVector cpp_rng_gamma(SEXP handle, R_xlen_t n, Rcpp::NumericVector shape, Rcpp::NumericVector rate) {
  RNG& g = open(handle).rng;
  if (shape.size() == 1 && rate.size() == 1) {
    // One shape and rate: the library's array form, the same draws and
    // values as n calls, with the powers of a shape below 1 taken a block
    // at a time.
    Rcpp::NumericVector out(n);
    g.gamma(shape[0], rate[0], REAL(out), static_cast<std::size_t>(n));
    return out;
  }
  return draws<Rcpp::NumericVector>(n, [&](R_xlen_t k) { return g.gamma(at(shape, k), at(rate, k)); });
}

// [[Rcpp::export]]
Rcpp::IntegerVector cpp_rng_poisson(SEXP handle, R_xlen_t n, Rcpp::NumericVector mu) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::IntegerVector>(n, [&](R_xlen_t k) { return g.poisson(at(mu, k)); });
}

// [[Rcpp::export]]
Rcpp::IntegerVector cpp_rng_binomial(SEXP handle, R_xlen_t n, Rcpp::NumericVector p, Rcpp::IntegerVector size) {
  RNG& g = open(handle).rng;
  return draws<Rcpp::IntegerVector>(n, [&](R_xlen_t k) { return g.binomial(at(p, k), at(size, k)); });
}

// One row per call: the split of size[k] trials over the weights.
// [[Rcpp::export]]
Rcpp::NumericMatrix cpp_rng_multinom(SEXP handle, R_xlen_t n, Rcpp::NumericVector size, Rcpp::NumericVector weights) {
  RNG& g = open(handle).rng;
  const std::vector<double> w(weights.begin(), weights.end());
  std::vector<std::uint32_t> counts;
  Rcpp::NumericMatrix out(static_cast<int>(n), static_cast<int>(w.size()));
  for (R_xlen_t k = 0; k < n; ++k) {
    g.multinom(static_cast<std::uint32_t>(at(size, k)), w, counts);
    for (std::size_t j = 0; j < counts.size(); ++j) out(static_cast<int>(k), static_cast<int>(j)) = counts[j];
  }
  return out;
}

// [[Rcpp::export]]
Rcpp::IntegerVector cpp_rng_libc(SEXP handle, R_xlen_t n, std::string flavour) {
  Generators& g = open(handle);
  if (flavour == "gnu") return draws<Rcpp::IntegerVector>(n, [&](R_xlen_t) { return g.gnu.random(); });
  return draws<Rcpp::IntegerVector>(n, [&](R_xlen_t) { return g.windows.random(); });
}
