// What the planner of a parallel run pays per replicate, beside the plain
// ways of doing the same, in one run: skipping a replicate's exponential
// draws (discard_REXP against that many REXP() calls) and the planner's
// whole step (initialization, then skipping the model's draws).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "vandrel/random/detail/rexp_skip.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/simulation.hpp"

namespace {

// Variates a replicate's model takes at (4000, 4000, 200000) and at
// (10^5, 10^5, 2 10^6): about L - P.
void SkipArgs(benchmark::internal::Benchmark* b) { b->Arg(196000)->Arg(1900000); }

void BM_REXP_calls(benchmark::State& state) {
  vandrel::RNG x(12345u);
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    for (std::uint64_t k = 0; k < n; ++k) benchmark::DoNotOptimize(x.REXP());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_REXP_calls)->Apply(SkipArgs);

void BM_discard_REXP(benchmark::State& state) {
  vandrel::RNG x(12345u);
  const auto n = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    x.discard_REXP(n);
    benchmark::DoNotOptimize(x.state());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_discard_REXP)->Apply(SkipArgs);

void BM_skip_counts(benchmark::State& state) {
  std::array<std::uint32_t, 4> s{12345u, 12345u, 12345u, 12345u};
  const auto n = static_cast<std::uint64_t>(state.range(0));
  vandrel::detail::RexpSkipCounts total;
  for (auto _ : state) {
    const auto c = vandrel::detail::skip_REXP(s, n);
    total.slow += c.slow;
    total.exact_wedge += c.exact_wedge;
    total.overruns += c.overruns;
  }
  state.counters["slow_per_draw"] = static_cast<double>(total.slow) / static_cast<double>(state.iterations() * state.range(0));
  state.counters["exact_per_slow"] = static_cast<double>(total.exact_wedge) / static_cast<double>(total.slow);
  state.counters["overruns"] = static_cast<double>(total.overruns);
}
BENCHMARK(BM_skip_counts)->Arg(196000);

// The planner's work for one replicate that a worker assembles:
// initialization (which the targets, and so the count of draws, need),
// then skipping the model's draws; with Drawn, the customers' sorted
// uniforms come made (as the run's drawing thread hands them over), and
// only what depends on x is left. Beside it, initialization alone.
enum class Step { initialization, planner, planner_drawn };
template <Step S>
void planner_step(benchmark::State& state) {
  vandrel::RNG x(12345u), scratch(1u);
  const auto clock = [] { return std::int64_t{1766361600}; };
  vandrel::Simulation sim(x, vandrel::LibcFlavour::gnu, clock), drawer(scratch, vandrel::LibcFlavour::gnu, clock);
  for (vandrel::Simulation* s : {&sim, &drawer}) {
    s->cus = static_cast<std::int32_t>(state.range(0));
    s->sup = static_cast<std::int32_t>(state.range(1));
    s->l = static_cast<std::int32_t>(state.range(2));
    s->r = 1;
  }
  drawer.initialization();
  if constexpr (S == Step::planner_drawn) sim.drawn_fitness = drawer.z.data() + 1;
  for (auto _ : state) {
    ++sim.r;
    sim.initialization();
    if constexpr (S != Step::initialization) x.discard_REXP(static_cast<std::uint64_t>(sim.model_draws()));
    benchmark::DoNotOptimize(x.state());
  }
}
void PlannerArgs(benchmark::internal::Benchmark* b) {
  b->Args({4000, 4000, 200000})->Args({100000, 100000, 2000000})->Unit(benchmark::kMicrosecond);
}
void BM_planner_step(benchmark::State& state) { planner_step<Step::planner>(state); }
void BM_planner_step_drawn(benchmark::State& state) { planner_step<Step::planner_drawn>(state); }
void BM_initialization(benchmark::State& state) { planner_step<Step::initialization>(state); }
BENCHMARK(BM_planner_step)->Apply(PlannerArgs);
BENCHMARK(BM_planner_step_drawn)->Apply(PlannerArgs);
BENCHMARK(BM_initialization)->Apply(PlannerArgs);

}  // namespace

BENCHMARK_MAIN();
