// The networks of `vandrel -P 100 -A 50 -L 800 --seed 1 -n 3`, grown in memory and measured.
#include <cstdio>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/simulation/engine.hpp"

int main() {
  vandrel::RunPlan plan;
  plan.P = 100;
  plan.A = 50;
  plan.L = 800;
  plan.last = 3;
  plan.seed_with(1);
  vandrel::NetworkSink measure([](vandrel::Network&& n) {
    const vandrel::analysis::NetworkView view{n.P, n.A, n.offsets, n.partners};
    std::printf("replicate %d: %lld links, NODF %.6f\n", n.r, static_cast<long long>(view.links()),
                vandrel::analysis::nodf(view).value_or(0));
  });
  vandrel::Sink* sinks[] = {&measure};
  vandrel::run_replicates(plan, sinks);
}
