// The gamma, Poisson and binomial samplers of RNG beside the standard
// library's distributions on std::mt19937, in one run, for small and large
// parameters. "Repeated" calls keep one argument (the set-up is reused);
// "Alternating" calls switch between two arguments on every call (the
// set-up is redone each time; the standard distributions get the argument
// through param_type, which also rebuilds their set-up).
//
//   bench_samplers --benchmark_filter=Poisson
//
// Compare each Vandrel_* line with the Std_* line of the same arguments.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vandrel/random/rng.hpp"

namespace {

using vandrel::RNG;

// Arguments are passed as integers scaled by 1000 (Google Benchmark ranges
// are integers).
double arg(const benchmark::State& state, std::size_t i) { return static_cast<double>(state.range(i)) / 1000.0; }

void Vandrel_Gamma(benchmark::State& state) {
  RNG rng(12345u);
  const double shape = arg(state, 0);
  for (auto _ : state) benchmark::DoNotOptimize(rng.gamma(shape, 1.0));
}

// A shape below 1 as RNG::gamma boosts it, with the C library's pow in
// place of the correctly rounded one: the same draws and operations, so
// that the difference from Vandrel_Gamma at the same shape is what the
// exact pow costs there, and the difference from Vandrel_Gamma at shape + 1
// is what any pow costs.
void Boost_With_Libc_Pow(benchmark::State& state) {
  RNG rng(12345u);
  const double shape = arg(state, 0);
  for (auto _ : state) {
    const double g = rng.gamma(shape + 1.0, 1.0);
    benchmark::DoNotOptimize(g * std::pow(rng.rand_open01(), 1.0 / shape));
  }
}

// The same variates n at a time (RNG::gamma into an array), per variate.
void Vandrel_Gamma_Array(benchmark::State& state) {
  RNG rng(12345u);
  const double shape = arg(state, 0);
  std::vector<double> out(4096);
  for (auto _ : state) {
    rng.gamma(shape, 1.0, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void Std_Gamma(benchmark::State& state) {
  std::mt19937 gen(12345u);
  std::gamma_distribution<double> dist(arg(state, 0), 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(dist(gen));
}

void Vandrel_Poisson_Repeated(benchmark::State& state) {
  RNG rng(12345u);
  const double mu = arg(state, 0);
  for (auto _ : state) benchmark::DoNotOptimize(rng.poisson(mu));
}

void Std_Poisson_Repeated(benchmark::State& state) {
  std::mt19937 gen(12345u);
  std::poisson_distribution<int> dist(arg(state, 0));
  for (auto _ : state) benchmark::DoNotOptimize(dist(gen));
}

void Vandrel_Poisson_Alternating(benchmark::State& state) {
  RNG rng(12345u);
  const double mu[2] = {arg(state, 0), arg(state, 0) * 1.01};
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rng.poisson(mu[i++ & 1u]));
}

void Std_Poisson_Alternating(benchmark::State& state) {
  std::mt19937 gen(12345u);
  std::poisson_distribution<int> dist;
  const std::poisson_distribution<int>::param_type mu[2] = {
      std::poisson_distribution<int>::param_type(arg(state, 0)),
      std::poisson_distribution<int>::param_type(arg(state, 0) * 1.01)};
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dist(gen, mu[i++ & 1u]));
}

// Binomial arguments: n and p * 1000.
void Vandrel_Binomial_Repeated(benchmark::State& state) {
  RNG rng(12345u);
  const auto n = static_cast<std::int32_t>(state.range(0));
  const double p = arg(state, 1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.binomial(p, n));
}

void Std_Binomial_Repeated(benchmark::State& state) {
  std::mt19937 gen(12345u);
  std::binomial_distribution<int> dist(static_cast<int>(state.range(0)), arg(state, 1));
  for (auto _ : state) benchmark::DoNotOptimize(dist(gen));
}

void Vandrel_Binomial_Alternating(benchmark::State& state) {
  RNG rng(12345u);
  const auto n = static_cast<std::int32_t>(state.range(0));
  const double p[2] = {arg(state, 1), arg(state, 1) * 1.01};
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rng.binomial(p[i++ & 1u], n));
}

void Std_Binomial_Alternating(benchmark::State& state) {
  std::mt19937 gen(12345u);
  using Param = std::binomial_distribution<int>::param_type;
  std::binomial_distribution<int> dist;
  const int n = static_cast<int>(state.range(0));
  const Param p[2] = {Param(n, arg(state, 1)), Param(n, arg(state, 1) * 1.01)};
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dist(gen, p[i++ & 1u]));
}

void Vandrel_Multinom(benchmark::State& state) {
  RNG rng(12345u);
  const std::vector<double> w(static_cast<std::size_t>(state.range(1)), 1.0);
  std::vector<std::uint32_t> counts;
  for (auto _ : state) {
    rng.multinom(static_cast<std::uint32_t>(state.range(0)), w, counts);
    benchmark::DoNotOptimize(counts.data());
  }
}

}  // namespace

// Shapes 0.05 and 0.5 take a pow on every draw (u^20 and u^2) after a
// draw of shape 1.05 or 1.5; 3.5 and 10 a log on few.
BENCHMARK(Vandrel_Gamma)->Arg(50)->Arg(1050)->Arg(500)->Arg(1500)->Arg(3500)->Arg(10000);
BENCHMARK(Boost_With_Libc_Pow)->Arg(50)->Arg(500);
BENCHMARK(Vandrel_Gamma_Array)->Arg(50)->Arg(500)->Arg(3500);
BENCHMARK(Std_Gamma)->Arg(500)->Arg(3500)->Arg(10000);
// Mean 3: the table; 40 and 10^6: the normal method (exp in its density steps).
BENCHMARK(Vandrel_Poisson_Repeated)->Arg(3000)->Arg(40000)->Arg(1000000);
BENCHMARK(Std_Poisson_Repeated)->Arg(3000)->Arg(40000)->Arg(1000000);
BENCHMARK(Vandrel_Poisson_Alternating)->Arg(3000)->Arg(1000000);
BENCHMARK(Std_Poisson_Alternating)->Arg(3000)->Arg(1000000);
// n p = 10 (inversion), n p = 40 and n p = 10^4 (BTPE, with logs in its tails and tests).
BENCHMARK(Vandrel_Binomial_Repeated)->Args({100, 100})->Args({100, 400})->Args({100000, 100});
BENCHMARK(Std_Binomial_Repeated)->Args({100, 100})->Args({100, 400})->Args({100000, 100});
BENCHMARK(Vandrel_Binomial_Alternating)->Args({100, 100})->Args({100000, 100});
BENCHMARK(Std_Binomial_Alternating)->Args({100, 100})->Args({100000, 100});
BENCHMARK(Vandrel_Multinom)->Args({1000, 4})->Args({1000000, 16});

BENCHMARK_MAIN();
