// The run engine's in-memory time, built with the project's own flags: the
// yardstick of the R package's grow() (bench/r_bench.R runs this program
// and grow() side by side and prints the ratio).
//
//   bench_r_engine --benchmark_filter='InMemory/1000/1000/20000/100'
//
// Arguments: P, A, L, replicates, jobs (0: one per hardware thread). Every
// network is kept in memory as its own Network, as a caller that holds the
// replicates of a run would keep them; nothing touches a disk.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "vandrel/simulation/engine.hpp"

namespace {

void InMemory(benchmark::State& state) {
  vandrel::RunPlan plan;
  plan.P = static_cast<std::int32_t>(state.range(0));
  plan.A = static_cast<std::int32_t>(state.range(1));
  plan.L = static_cast<std::int32_t>(state.range(2));
  plan.last = static_cast<std::int32_t>(state.range(3));
  const auto jobs = static_cast<unsigned>(state.range(4));
  plan.jobs = jobs != 0 ? jobs : std::max(1u, std::thread::hardware_concurrency());
  plan.start = vandrel::stream_start(1766361600);
  plan.clock = vandrel::pinned_clock(1766361600);
  for (auto _ : state) {
    std::vector<vandrel::Network> kept;
    vandrel::NetworkSink sink([&kept](vandrel::Network&& n) { kept.push_back(std::move(n)); });
    vandrel::Sink* sinks[] = {&sink};
    vandrel::run_replicates(plan, sinks);
    benchmark::DoNotOptimize(kept.data());
  }
  state.counters["jobs"] = plan.jobs;
}

BENCHMARK(InMemory)
    ->Args({1000, 1000, 20000, 100, 1})
    ->Args({1000, 1000, 20000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
