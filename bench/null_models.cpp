// Speed of the null models: nanoseconds per replicate (one iteration is one
// replicate) of every model, drawn
// alone and drawn then measured for NODF (what oecosimu does with
// nestednodf per replicate), at 100 x 50 with 1000 links and at
// 1000 x 1000 with 20 000 links. The webs have heavy-tailed degrees, as
// real webs do; r2dtable takes the same webs with counts (link lines
// repeated) and runs both its methods. Curveball runs at its default
// thinning and at one trade per replicate (oecosimu's default).
//
// bench/null_models_vegan.R times vegan's oecosimu on webs of the same
// shapes and prints the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "vandrel/files/network.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/analysis/null_models.hpp"

namespace {

using vandrel::analysis::CountTable;
using vandrel::analysis::EdgeList;
using vandrel::analysis::NullModel;
using vandrel::analysis::NullOptions;
using vandrel::analysis::NullSampler;
using vandrel::analysis::NullWeb;

// `links` distinct pairs, each end drawn with probability ~ 1 / rank, and
// the counts of `visits` link lines over those pairs (each pair at least
// once) for r2dtable.
struct Web {
  EdgeList binary;
  CountTable counts;
};

Web skewed_web(std::int32_t P, std::int32_t A, std::int64_t links, std::int64_t visits, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto pick = [&](std::int32_t n) {
    const auto k = static_cast<std::int32_t>(std::exp(u(gen) * std::log(static_cast<double>(n) + 1.0)));
    return std::clamp(k, 1, n);
  };
  std::set<std::pair<std::int32_t, std::int32_t>> pairs;
  while (static_cast<std::int64_t>(pairs.size()) < links) pairs.emplace(pick(P), P + pick(A));
  std::vector<std::pair<std::int32_t, std::int32_t>> list(pairs.begin(), pairs.end());
  Web web;
  web.binary = vandrel::analysis::make_edge_list(P, A, list);
  web.counts.P = P;
  web.counts.A = A;
  web.counts.cells.assign(static_cast<std::size_t>(P) * static_cast<std::size_t>(A), 0);
  std::uniform_int_distribution<std::size_t> any(0, list.size() - 1);
  for (std::int64_t k = 0; k < visits; ++k) {
    const auto& [c, s] = k < links ? list[static_cast<std::size_t>(k)] : list[any(gen)];
    ++web.counts.cells[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(A) + static_cast<std::size_t>(s - P - 1)];
  }
  return web;
}

const Web& small_web() {
  static const Web w = skewed_web(100, 50, 1000, 3000, 7);
  return w;
}
const Web& large_web() {
  static const Web w = skewed_web(1000, 1000, 20000, 60000, 8);
  return w;
}

enum Variant { plain, thin_one, urn, patefield };

NullSampler sampler(NullModel model, Variant variant, const Web& web) {
  NullOptions options;
  options.seed = 1;
  if (variant == thin_one) {
    options.thin = 1;
    options.burn_in = 0;
  }
  if (model == NullModel::r2dtable) {
    options.r2dtable_method = variant == urn ? vandrel::analysis::R2dtableMethod::urn
                                             : vandrel::analysis::R2dtableMethod::patefield;
    return NullSampler(model, web.counts, options);
  }
  return NullSampler(model, web.binary.view(), options);
}

void run(benchmark::State& state, NullModel model, Variant variant, bool large, bool measure) {
  const Web& web = large ? large_web() : small_web();
  NullSampler s = sampler(model, variant, web);
  NullWeb w;
  std::int64_t r = 0;
  s.draw(++r, w);  // sizes the buffers (and, for curveball, runs the burn-in)
  double sum = 0.0;
  for (auto _ : state) {
    s.draw(++r, w);
    if (measure) sum += *vandrel::analysis::nodf(w.view());
    benchmark::DoNotOptimize(w.partners.data());
  }
  benchmark::DoNotOptimize(sum);
}

void register_all() {
  const struct {
    NullModel model;
    Variant variant;
    const char* name;
  } models[] = {
      {NullModel::r00, plain, "r00"},
      {NullModel::r0, plain, "r0"},
      {NullModel::c0, plain, "c0"},
      {NullModel::curveball, plain, "curveball"},
      {NullModel::curveball, thin_one, "curveball_thin1"},
      {NullModel::r2dtable, urn, "r2dtable_urn"},
      {NullModel::r2dtable, patefield, "r2dtable_patefield"},
  };
  for (const auto& m : models) {
    for (const bool large : {false, true}) {
      for (const bool measure : {false, true}) {
        const std::string name = std::string(measure ? "DrawAndNodf/" : "Draw/") + m.name +
                                 (large ? "/1000x1000_20000" : "/100x50_1000");
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { run(st, m.model, m.variant, large, measure); })
            ->Unit(benchmark::kNanosecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
