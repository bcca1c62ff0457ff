// The core of the random library beside the standard library's generator
// and distributions, in one run, so the ratios are measured side by side.
//
// Each benchmark draws 1024 variates per iteration and sums them, so the
// loop cannot be optimised away and the per-item time is comparable.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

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

BENCHMARK_MAIN();
