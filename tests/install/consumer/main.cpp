// Grows two replicates in memory through the installed engine, measures
// them with the installed analysis library and prints what a test can check
// against the program's own files.
#include <cstdio>
#include <vector>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/random/rng.hpp"
#include "vandrel/simulation/engine.hpp"

int main() {
  vandrel::RunPlan plan;
  plan.P = 30;
  plan.A = 20;
  plan.L = 150;
  plan.last = 2;
  plan.start = vandrel::stream_start(7);
  plan.clock = vandrel::pinned_clock(7);
  std::vector<vandrel::Network> networks;
  vandrel::NetworkSink memory([&](vandrel::Network&& n) { networks.push_back(std::move(n)); });
  vandrel::Sink* sinks[] = {&memory};
  vandrel::run_replicates(plan, sinks);
  for (const auto& n : networks) {
    const vandrel::analysis::NetworkView view{n.P, n.A, n.offsets, n.partners};
    std::printf("replicate %d: %lld links, %lld distinct\n", n.r, static_cast<long long>(view.links()),
                static_cast<long long>(vandrel::analysis::measure(view).distinct_pairs));
    std::printf("P  A\n");
    for (int i = 1; i <= n.P; ++i) {
      for (auto v : view.partners_of(i)) std::printf("%d   %d\n", i, v);
    }
  }
  vandrel::RNG x(12345u);
  std::printf("rexp %.17g\n", x.REXP());
  return 0;
}
