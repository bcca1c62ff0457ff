// The correctly rounded exp, log and pow beside the C library's, in one run:
// ns per call of each and the ratio ours / the C library's, on the
// arguments the samplers pass (exp across its range, log of uniforms and
// of values of every size, pow of uniforms to the inverse of a gamma shape
// below 1, also as pow_array takes a batch of them, and to the trials of a
// binomial).
//
//   bench_exact_math [rounds]
//
// A shared machine's load changes from one moment to the next, so the two
// are timed in turn, in short slices, for many rounds, and each round
// gives its own ratio; the medians of the times and of the ratios are
// printed (the ratio's median is the figure to judge).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "vandrel/random/exact_math.hpp"

namespace {

constexpr int kBatch = 4096;
constexpr int kPasses = 40;

volatile double sink;

template <class F>
double ns_per_call(const std::vector<double>& a, F f) {
  const auto start = std::chrono::steady_clock::now();
  double sum = 0.0;
  for (int p = 0; p < kPasses; ++p) {
    for (const double x : a) sum += f(x);
  }
  const auto stop = std::chrono::steady_clock::now();
  sink = sum;
  return std::chrono::duration<double, std::nano>(stop - start).count() / (double{kBatch} * kPasses);
}

// The same for a function of the whole batch at once (pow_array).
template <class F>
double ns_per_element(const std::vector<double>& a, F f) {
  std::vector<double> out(a.size());
  const auto start = std::chrono::steady_clock::now();
  double sum = 0.0;
  for (int p = 0; p < kPasses; ++p) {
    f(a, out);
    sum += out[static_cast<std::size_t>(p) % out.size()];
  }
  const auto stop = std::chrono::steady_clock::now();
  sink = sum;
  return std::chrono::duration<double, std::nano>(stop - start).count() / (double{kBatch} * kPasses);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Ours, class Theirs>
void compare(const char* name, const std::vector<double>& a, int rounds, Ours ours, Theirs theirs) {
  std::vector<double> t_ours, t_theirs, ratio;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which goes first, so neither always follows the other.
    double o = 0.0;
    double t = 0.0;
    const auto time_ours = [&] {
      if constexpr (std::is_invocable_v<Ours, double>) {
        return ns_per_call(a, ours);
      } else {
        return ns_per_element(a, ours);
      }
    };
    if (r % 2 == 0) {
      o = time_ours();
      t = ns_per_call(a, theirs);
    } else {
      t = ns_per_call(a, theirs);
      o = time_ours();
    }
    t_ours.push_back(o);
    t_theirs.push_back(t);
    ratio.push_back(o / t);
  }
  std::printf("%-34s %8.2f %8.2f %8.2f\n", name, median(t_ours), median(t_theirs), median(ratio));
}

std::vector<double> arguments(int which) {
  std::mt19937_64 mt(99u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> a(kBatch);
  for (int k = 0; k < kBatch; ++k) {
    const double v = u(mt);
    double& x = a[static_cast<std::size_t>(k)];
    switch (which) {
      case 0: x = (v - 0.5) * 80.0; break;                                              // exp across its range
      case 1: x = v + 0x1p-60; break;                                                   // log of uniforms
      case 2: x = std::ldexp(v + 0.5, k % 600 - 300); break;                            // log of every size
      default: x = v + 0x1p-60; break;                                                  // pow of uniforms
    }
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  namespace exact = vandrel::exact;
  std::printf("%-34s %8s %8s %8s\n", "ns per call (median of rounds)", "vandrel", "C lib", "ratio");
  const auto e = arguments(0);
  compare("exp(x), x in (-40, 40)", e, rounds, [](double x) { return exact::exp(x); },
          [](double x) { return std::exp(x); });
  const auto u = arguments(1);
  compare("log(u), u uniform", u, rounds, [](double x) { return exact::log(x); },
          [](double x) { return std::log(x); });
  const auto w = arguments(2);
  compare("log(x), x of every size", w, rounds, [](double x) { return exact::log(x); },
          [](double x) { return std::log(x); });
  const auto p = arguments(3);
  compare("pow(u, 1/0.55), u uniform", p, rounds, [](double x) { return exact::pow(x, 1.0 / 0.55); },
          [](double x) { return std::pow(x, 1.0 / 0.55); });
  compare("pow(u, 1/0.1), u uniform", p, rounds, [](double x) { return exact::pow(x, 10.0); },
          [](double x) { return std::pow(x, 10.0); });
  compare("pow(u, 1/0.05), u uniform", p, rounds, [](double x) { return exact::pow(x, 20.0); },
          [](double x) { return std::pow(x, 20.0); });
  compare("pow_array(u, 1/0.05), u uniform", p, rounds,
          [](const std::vector<double>& x, std::vector<double>& out) {
            exact::pow_array(x.data(), 20.0, out.data(), x.size());
          },
          [](double x) { return std::pow(x, 20.0); });
  compare("pow(1 - u, 5000) (binomial q^n)", p, rounds, [](double x) { return exact::pow(1.0 - x * 0.5, 5000.0); },
          [](double x) { return std::pow(1.0 - x * 0.5, 5000.0); });
  return 0;
}
