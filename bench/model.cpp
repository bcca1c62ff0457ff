// The network assembly: the incremental model against the plain reading of
// the rules on the same replicate, and the incremental model alone at sizes
// the plain reading cannot reach.
//
//   bench_model --benchmark_filter=SideBySide   reference vs fast, with the ratio
//   bench_model --slow-reference                the same, also at (4000, 4000, 200000)
//   bench_model --benchmark_filter=Fast/        ns per link at P = A = 100000, L = 10^7 and at 4000
//   bench_model --benchmark_filter=FetchAhead   the same with fetching ahead forced off (0) and on (1)
//
// SideBySide reports the fast model's time per replicate as its time and
// adds the counters reference_s, fast_s and ratio (reference / fast),
// measured in the same run on the same prepared replicate. The reference
// scans every earlier link at every step, so at (4000, 4000, 200000) its one
// run takes over 20 minutes: that size runs only with --slow-reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <stdexcept>

#include "simulation/reference_model.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace {

using vandrel::GnuRandom;
using vandrel::LibcFlavour;
using vandrel::RNG;
using vandrel::Simulation;
using vandrel::WindowsRand;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

Simulation prepared(RNG& x, std::int32_t P, std::int32_t A, std::int32_t L) {
  Simulation sim(x, LibcFlavour::gnu, vandrel::pinned_clock(1766000000));
  sim.cus = P;
  sim.sup = A;
  sim.l = L;
  sim.r = 1;
  return sim;
}

// One replicate prepared once; the reference runs on it once (it is slow),
// the fast model runs on it repeatedly, each time from the same states of
// both sources, and must produce the same network.
void SideBySide(benchmark::State& state) {
  const auto P = static_cast<std::int32_t>(state.range(0));
  const auto A = static_cast<std::int32_t>(state.range(1));
  const auto L = static_cast<std::int32_t>(state.range(2));
  RNG x(12345);
  Simulation sim = prepared(x, P, A, L);
  const RNG x_start = x;

  double reference_s = 0.0;
  double fast_s = 0.0;
  std::int64_t fast_runs = 0;
  vandrel::testing::ReferenceNetwork ref;
  for (auto _ : state) {
    x = x_start;
    sim.initialization();
    RNG x_ref = x;
    GnuRandom gnu_after;
    WindowsRand windows_after;
    const auto t0 = Clock::now();
    ref = vandrel::testing::reference_from(sim, x_ref, gnu_after, windows_after);
    reference_s += seconds_since(t0);

    // Enough fast runs for a steady figure.
    double this_fast = 0.0;
    int runs = 0;
    do {
      x = x_start;
      sim.initialization();
      const auto t1 = Clock::now();
      sim.model();
      this_fast += seconds_since(t1);
      ++runs;
    } while (this_fast < 0.2 && runs < 1000);
    fast_s += this_fast;
    fast_runs += runs;
    state.SetIterationTime(this_fast / runs);

    for (std::int32_t i = 1; i <= P; ++i)
      if (sim.customer[static_cast<std::size_t>(i)].degree != ref.degree[static_cast<std::size_t>(i)])
        throw std::runtime_error("fast and reference models disagree");
  }
  const double per_fast = fast_s / static_cast<double>(fast_runs);
  const double per_ref = reference_s / static_cast<double>(state.iterations());
  state.counters["links"] = static_cast<double>(sim.stats().links);
  state.counters["reference_s"] = per_ref;
  state.counters["fast_s"] = per_fast;
  state.counters["ratio"] = per_ref / per_fast;
}
// Registered in main(): the reference's run at (4000, 4000, 200000) only
// with --slow-reference.
void register_side_by_side(bool slow) {
  auto* b = benchmark::RegisterBenchmark("SideBySide", SideBySide);
  b->Args({100, 50, 800})->Args({1000, 1000, 20000});
  if (slow) b->Args({4000, 4000, 200000});
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The fast model alone. Each iteration prepares a fresh replicate (not
// timed) and assembles it (timed). A fourth argument forces fetching ahead
// off (0) or on (1) instead of leaving it to the size.
void Fast(benchmark::State& state) {
  const auto P = static_cast<std::int32_t>(state.range(0));
  const auto A = static_cast<std::int32_t>(state.range(1));
  const auto L = static_cast<std::int32_t>(state.range(2));
  RNG x(777);
  Simulation sim = prepared(x, P, A, L);
  if (state.range(3) >= 0) sim.fetch_ahead_links = state.range(3) == 1 ? 0 : std::int64_t{1} << 62;
  std::int64_t links = 0;
  double total = 0.0;
  for (auto _ : state) {
    sim.initialization();
    const auto t0 = Clock::now();
    sim.model();
    const double dt = seconds_since(t0);
    state.SetIterationTime(dt);
    total += dt;
    links += sim.stats().links;
    ++sim.r;
  }
  state.counters["links"] = static_cast<double>(links) / static_cast<double>(state.iterations());
  state.counters["ns_per_link"] = total * 1e9 / static_cast<double>(links);
}
BENCHMARK(Fast)
    ->Args({100000, 100000, 10000000, -1})
    ->Args({4000, 4000, 200000, -1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Where fetching ahead starts to pay: each size both ways.
BENCHMARK(Fast)
    ->Name("FetchAhead")
    ->ArgsProduct({{100}, {50}, {800}, {0, 1}})
    ->ArgsProduct({{300}, {300}, {4000}, {0, 1}})
    ->ArgsProduct({{1000}, {1000}, {20000}, {0, 1}})
    ->ArgsProduct({{2000}, {2000}, {60000}, {0, 1}})
    ->ArgsProduct({{4000}, {4000}, {200000}, {0, 1}})
    ->ArgsProduct({{20000}, {20000}, {1000000}, {0, 1}})
    ->ArgsProduct({{100000}, {100000}, {10000000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Preparing the populations (done once per replicate, 100 times a run).
void Initialization(benchmark::State& state) {
  const auto P = static_cast<std::int32_t>(state.range(0));
  RNG x(5);
  Simulation sim = prepared(x, P, P, static_cast<std::int32_t>(state.range(1)));
  const auto t0 = Clock::now();
  for (auto _ : state) {
    sim.initialization();
    benchmark::DoNotOptimize(sim.customer[1].target);
    ++sim.r;
  }
  state.counters["ns_per_customer"] =
      seconds_since(t0) * 1e9 / (static_cast<double>(P) * static_cast<double>(state.iterations()));
}
BENCHMARK(Initialization)->Args({100000, 10000000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bool slow = false;
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--slow-reference")
      slow = true;
    else
      argv[kept++] = argv[k];
  }
  argc = kept;
  if (!slow)
    std::fprintf(stderr,
                 "bench_model: SideBySide at (4000, 4000, 200000) left out; its reference model runs for over 20\n"
                 "minutes: add --slow-reference to measure it.\n");
  register_side_by_side(slow);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
