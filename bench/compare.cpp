// What measuring costs next to growing: the null replicates of `vandrel
// compare` grown in memory alone, and grown with every measure taken on
// the worker threads (the sink compare itself uses), side by side in one
// run, for one job and for every hardware thread. Prints the times and
// their ratio; the target is at most 1.5.
//
//   bench_compare [replicates (default 1000)] [P A L (default 4000 4000 200000)] [repeats (default 3)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vandrel/run/null_sink.hpp"
#include "vandrel/analysis/comparison.hpp"
#include "vandrel/simulation/engine.hpp"

namespace {

// Takes every replicate and does nothing with it: the cost of growing.
class Discard final : public vandrel::Sink {
 public:
  void commit(const vandrel::Replicate&) override {}
};

double seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double grow_only(const vandrel::RunPlan& plan) {
  Discard sink;
  vandrel::Sink* sinks[] = {&sink};
  const auto start = std::chrono::steady_clock::now();
  vandrel::run_replicates(plan, sinks);
  return seconds(start);
}

double grow_and_measure(const vandrel::RunPlan& plan) {
  vandrel::analysis::NullComparison comparison{vandrel::analysis::NetworkMeasures{}};
  const vandrel::analysis::MeasureList measures = vandrel::analysis::compared_default();
  vandrel::run::NullSink sink(comparison, measures, nullptr, {});
  vandrel::Sink* sinks[] = {&sink};
  const auto start = std::chrono::steady_clock::now();
  vandrel::run_replicates(plan, sinks);
  const auto table = comparison.table();  // the statistics are part of the job
  const double t = seconds(start);
  if (comparison.replicates() != plan.last || table.empty()) std::abort();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int replicates = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::int32_t P = argc > 4 ? std::atoi(argv[2]) : 4000;
  const std::int32_t A = argc > 4 ? std::atoi(argv[3]) : 4000;
  const std::int32_t L = argc > 4 ? std::atoi(argv[4]) : 200000;
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 3;
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());

  std::printf("%d replicates of (%d, %d, %d), best of %d\n", replicates, P, A, L, repeats);
  std::printf("%-6s %12s %18s %8s\n", "jobs", "grow (s)", "grow+measure (s)", "ratio");
  for (const unsigned jobs : {1u, all}) {
    vandrel::RunPlan plan;
    plan.P = P;
    plan.A = A;
    plan.L = L;
    plan.first = 1;
    plan.last = replicates;
    plan.start = vandrel::stream_start(1);
    plan.clock = vandrel::pinned_clock(1);
    plan.jobs = jobs;
    double grow = 1e300, both = 1e300;
    // Alternated, so that both see the same state of a shared machine.
    for (int k = 0; k < repeats; ++k) {
      grow = std::min(grow, grow_only(plan));
      both = std::min(both, grow_and_measure(plan));
    }
    std::printf("%-6u %12.3f %18.3f %8.3f\n", jobs, grow, both, both / grow);
  }
  return 0;
}
