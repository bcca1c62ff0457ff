// The core of the random library beside the standard library's generator
// and distributions, in one run, so the ratios are measured side by side.
//
// Each benchmark draws 1024 variates per iteration and sums them, so the
// loop cannot be optimised away and the per-item time is comparable.
//
// The correctly rounded exp, log and pow follow, each in three readings
// on the same 1024 arguments: the functions as the samplers call them, the
// same from their second (double-double) step on, and the C library's
// (which may differ in the last bit, and which nothing in vandrel uses).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vandrel/random/exact_math.hpp"
#include "vandrel/random/rng.hpp"

namespace {

constexpr int batch = 1024;

template <class Draw>
void run(benchmark::State& state, Draw draw) {
  for (auto _ : state) {
    double sum = 0.0;
    for (int k = 0; k < batch; ++k) sum += static_cast<double>(draw());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_rand_int32(benchmark::State& state) {
  vandrel::RNG rng(12345u);
  run(state, [&] { return rng.rand_int32(); });
}
void BM_std_uniform_int(benchmark::State& state) {
  std::mt19937 mt(12345u);
  std::uniform_int_distribution<std::uint32_t> dist;
  run(state, [&] { return dist(mt); });
}

void BM_rand_open01(benchmark::State& state) {
  vandrel::RNG rng(12345u);
  run(state, [&] { return rng.rand_open01(); });
}
void BM_std_uniform_real(benchmark::State& state) {
  std::mt19937 mt(12345u);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  run(state, [&] { return dist(mt); });
}

void BM_REXP(benchmark::State& state) {
  vandrel::RNG rng(12345u);
  run(state, [&] { return rng.REXP(); });
}
void BM_exponential(benchmark::State& state) {
  vandrel::RNG rng(12345u);
  run(state, [&] { return rng.exponential(2.0); });
}
void BM_std_exponential(benchmark::State& state) {
  std::mt19937 mt(12345u);
  std::exponential_distribution<double> dist(1.0);
  run(state, [&] { return dist(mt); });
}
void BM_std_exponential_rate2(benchmark::State& state) {
  std::mt19937 mt(12345u);
  std::exponential_distribution<double> dist(2.0);
  run(state, [&] { return dist(mt); });
}

void BM_RNOR(benchmark::State& state) {
  vandrel::RNG rng(12345u);
  run(state, [&] { return rng.RNOR(); });
}
void BM_std_normal(benchmark::State& state) {
  std::mt19937 mt(12345u);
  std::normal_distribution<double> dist(0.0, 1.0);
  run(state, [&] { return dist(mt); });
}

// Arguments of the kinds the samplers pass: exp of values across the
// range, log of uniforms (and of values near 1 and huge ones), pow of a
// uniform to a power near 2 (a gamma shape of 0.5).
std::vector<double> arguments(int which) {
  std::mt19937_64 mt(99u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> a(batch);
  for (int k = 0; k < batch; ++k) {
    const double v = u(mt);
    switch (which) {
      case 0: a[static_cast<std::size_t>(k)] = (v - 0.5) * 80.0; break;
      case 1: a[static_cast<std::size_t>(k)] = k % 4 == 3 ? std::ldexp(v + 0.5, k % 600 - 300) : v; break;
      default: a[static_cast<std::size_t>(k)] = v + 0x1p-60; break;
    }
  }
  return a;
}

template <class F>
void run_math(benchmark::State& state, int which, F f) {
  const std::vector<double> a = arguments(which);
  for (auto _ : state) {
    double sum = 0.0;
    for (double x : a) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_exact_exp(benchmark::State& state) { run_math(state, 0, [](double x) { return vandrel::exact::exp(x); }); }
void BM_exact_exp_accurate(benchmark::State& state) {
  run_math(state, 0, [](double x) { return vandrel::exact::exp_accurate(x); });
}
void BM_libc_exp(benchmark::State& state) { run_math(state, 0, [](double x) { return std::exp(x); }); }
void BM_exact_log(benchmark::State& state) { run_math(state, 1, [](double x) { return vandrel::exact::log(x); }); }
void BM_exact_log_accurate(benchmark::State& state) {
  run_math(state, 1, [](double x) { return vandrel::exact::log_accurate(x); });
}
void BM_libc_log(benchmark::State& state) { run_math(state, 1, [](double x) { return std::log(x); }); }
void BM_exact_pow(benchmark::State& state) {
  run_math(state, 2, [](double x) { return vandrel::exact::pow(x, 1.0 / 0.55); });
}
void BM_exact_pow_accurate(benchmark::State& state) {
  run_math(state, 2, [](double x) { return vandrel::exact::pow_accurate(x, 1.0 / 0.55); });
}
void BM_libc_pow(benchmark::State& state) { run_math(state, 2, [](double x) { return std::pow(x, 1.0 / 0.55); }); }

}  // namespace

BENCHMARK(BM_rand_int32);
BENCHMARK(BM_std_uniform_int);
BENCHMARK(BM_rand_open01);
BENCHMARK(BM_std_uniform_real);
BENCHMARK(BM_REXP);
BENCHMARK(BM_std_exponential);
BENCHMARK(BM_exponential);
BENCHMARK(BM_std_exponential_rate2);
BENCHMARK(BM_RNOR);
BENCHMARK(BM_std_normal);
BENCHMARK(BM_exact_exp);
BENCHMARK(BM_exact_exp_accurate);
BENCHMARK(BM_libc_exp);
BENCHMARK(BM_exact_log);
BENCHMARK(BM_exact_log_accurate);
BENCHMARK(BM_libc_log);
BENCHMARK(BM_exact_pow);
BENCHMARK(BM_exact_pow_accurate);
BENCHMARK(BM_libc_pow);

BENCHMARK_MAIN();
