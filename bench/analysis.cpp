// Speed of the network measures: nestedness on a 4000 x 4000 matrix (the
// figure quoted in the docs), the whole CSV row, parsing a large edge list,
// and the incidence PNG. A pairwise bit-set NODF, the straightforward
// O(m^2 n / 64) method, runs on the same matrices for comparison.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/network.hpp"
#include "vandrel/analysis/nodf.hpp"
#include "vandrel/analysis/picture.hpp"

namespace {

using vandrel::analysis::EdgeList;

// Every cell linked with probability `density`.
EdgeList uniform_matrix(std::int32_t P, std::int32_t A, double density, std::uint32_t seed) {
  // The standard fixes the engine's output but not the distribution's, so a seed repeats the same
  // matrix only with the same standard library.
  std::mt19937_64 gen(seed);
  std::bernoulli_distribution linked(density);
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  // Customers are 1..P and suppliers P+1..P+A in one numbering: with P = 4000, the first supplier
  // is 4001.
  for (std::int32_t i = 1; i <= P; ++i)
    for (std::int32_t s = 1; s <= A; ++s)
      if (linked(gen)) links.emplace_back(i, P + s);
  return vandrel::analysis::make_edge_list(P, A, links);
}

// A sparse network with heavy-tailed supplier degrees, shaped like model
// output: `links` links, suppliers drawn with probability ~ 1 / rank.
EdgeList skewed_network(std::int32_t P, std::int32_t A, std::int64_t links, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<std::int32_t> customer(1, P);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  pairs.reserve(static_cast<std::size_t>(links));
  for (std::int64_t k = 0; k < links; ++k) {
    // exp(u ln A) is A^u, so truncating it gives rank s with probability ln((s+1)/s) / ln A, close
    // to 1 / (s ln A). With A = 4000, u = 0.5 gives 63.2, hence rank 63.
    const auto s = static_cast<std::int32_t>(std::exp(u(gen) * std::log(static_cast<double>(A))));
    // The clamp keeps a rounding error at either end inside 1..A. The same pair can be drawn
    // again, so `links` counts draws, not distinct pairs.
    pairs.emplace_back(customer(gen), P + std::min(std::max(s, 1), A));
  }
  return vandrel::analysis::make_edge_list(P, A, pairs);
}

// Pairwise NODF with one bit set per row and column: for every pair of
// different degrees, AND the two sets and count.
double bitset_nodf(const EdgeList& e) {
  // Sums the pair scores of one side, not yet divided by the number of pairs; called once for rows
  // and once for columns.
  const auto half = [](const std::vector<std::vector<std::uint64_t>>& sets) {
    std::vector<std::int64_t> degree;
    for (const auto& s : sets) {
      std::int64_t d = 0;
      for (const auto w : s) d += std::popcount(w);
      degree.push_back(d);
    }
    std::vector<std::size_t> order(sets.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // With degrees falling, the sets larger than a given one all stand before it, which lets both
    // loops below stop early.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return degree[a] > degree[b]; });
    double sum = 0;
    for (std::size_t b = 1; b < order.size(); ++b) {
      const auto j = order[b];
      // All later sets are empty too. Stopping here also avoids a division by zero; the pairs
      // skipped count as 0.
      if (degree[j] == 0) break;
      // Stops at the first equal degree, so ties add nothing: degrees 3, 2, 2 give two scored
      // pairs, not three.
      for (std::size_t a = 0; a < b && degree[order[a]] > degree[j]; ++a) {
        const auto& x = sets[order[a]];
        const auto& y = sets[j];
        std::int64_t shared = 0;
        for (std::size_t w = 0; w < x.size(); ++w) shared += std::popcount(x[w] & y[w]);
        // The share of the smaller set found in the larger: degrees 4 and 2 with one common
        // partner give 50.
        sum += 100.0 * static_cast<double>(shared) / static_cast<double>(degree[j]);
      }
    }
    return sum;
  };
  const auto P = static_cast<std::size_t>(e.P), A = static_cast<std::size_t>(e.A);
  // Rounded up to whole words: 4000 columns take 63 words, the last one partly used.
  std::vector<std::vector<std::uint64_t>> rows(P, std::vector<std::uint64_t>((A + 63) / 64, 0));
  std::vector<std::vector<std::uint64_t>> cols(A, std::vector<std::uint64_t>((P + 63) / 64, 0));
  for (std::size_t i = 0; i < P; ++i)
    for (auto k = e.offsets[i]; k < e.offsets[i + 1]; ++k) {
      // Turns a supplier number into a column from 0: with P = 4000, partner 4071 is column 70,
      // which is bit 6 of word 1.
      const auto c = static_cast<std::size_t>(e.partners[static_cast<std::size_t>(k)] - e.P - 1);
      rows[i][c / 64] |= std::uint64_t{1} << (c % 64);
      cols[c][i / 64] |= std::uint64_t{1} << (i % 64);
    }
  // Every pair counts in the divisor, also ties and empty sets: 4000 x 4000 gives 2 x 7,998,000 =
  // 15,996,000.
  const double pairs = static_cast<double>(P * (P - 1) / 2 + A * (A - 1) / 2);
  return (half(rows) + half(cols)) / pairs;
}

// Builds each density once and keeps it, so both NODF benchmarks run on the same matrix. The
// reference stays valid when other densities are added, because std::map does not move its
// elements.
const EdgeList& square(int density_percent) {
  static std::map<int, EdgeList> cache;
  auto it = cache.find(density_percent);
  if (it == cache.end())
    it = cache.emplace(density_percent, uniform_matrix(4000, 4000, density_percent / 100.0, 42)).first;
  return it->second;
}

// The argument is the density in percent; at 5 about 800,000 cells are linked. The matrix is
// fetched before the loop, so building it is not timed.
void BM_Nodf4000(benchmark::State& state) {
  const EdgeList& e = square(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::analysis::nodf(e.view()));
  state.counters["ones"] = static_cast<double>(e.partners.size());
}
BENCHMARK(BM_Nodf4000)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Times the pairwise method and checks it against nodf(), whose value is computed once, outside
// the timed loop.
void BM_BitsetPairwiseNodf4000(benchmark::State& state) {
  const EdgeList& e = square(static_cast<int>(state.range(0)));
  const double fast = *vandrel::analysis::nodf(e.view());
  for (auto _ : state) {
    const double slow = bitset_nodf(e);
    // The tolerance is relative, since the two may add their terms in a different order and round
    // differently.
    if (std::abs(slow - fast) > 1e-9 * fast) state.SkipWithError("the two methods disagree");
    benchmark::DoNotOptimize(slow);
  }
}
// One iteration is fixed because each may take up to 15,996,000 pairs x 63 words, about 10^9 word
// operations.
BENCHMARK(BM_BitsetPairwiseNodf4000)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MeasureSkewed100k(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; being
  // static, the network is built only once.
  static const EdgeList e = skewed_network(100000, 100000, 1000000, 7);
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::analysis::measure(e.view()));
  state.counters["links"] = static_cast<double>(e.partners.size());
}
BENCHMARK(BM_MeasureSkewed100k)->Unit(benchmark::kMillisecond);

// The measures of one file of a run at (4000, 4000, 200 000), what
// summarize computes for each file after parsing it (BM_ParseFile4000).
void BM_MeasureSkewed4000(benchmark::State& state) {
  // Same sizes and seed as in BM_ParseFile4000, so the two times concern the same network and can
  // be added.
  static const EdgeList e = skewed_network(4000, 4000, 200000, 10);
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::analysis::measure(e.view()));
  state.counters["links"] = static_cast<double>(e.partners.size());
}
BENCHMARK(BM_MeasureSkewed4000)->Unit(benchmark::kMicrosecond);

void BM_ParseOneMillionLines(benchmark::State& state) {
  // Built once, on the first call, and before the loop, so making the text is not timed.
  static const std::string text = [] {
    const EdgeList e = skewed_network(100000, 100000, 1000000, 8);
    std::string t = "P  A\n";
    for (std::int32_t i = 1; i <= e.P; ++i)
      for (const auto s : e.view().partners_of(i)) t += std::to_string(i) + "   " + std::to_string(s) + "\n";
    return t;
  }();
  for (auto _ : state)
    benchmark::DoNotOptimize(vandrel::analysis::parse_edge_list_text(text, "bench", 100000));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseOneMillionLines)->Unit(benchmark::kMillisecond);

// From a file on a warm page cache, as summarize reads it: the text of a
// 4000 x 4000 network of 200000 links in vandrel's own layout.
void BM_ParseFile4000(benchmark::State& state) {
  // The process id keeps benchmarks running at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("vandrel_bench_" + std::to_string(getpid()) + ".txt");
  {
    // The inner scope frees the network and its text before timing starts.
    const EdgeList e = skewed_network(4000, 4000, 200000, 10);
    std::string t = "P  A\n";
    for (std::int32_t i = 1; i <= e.P; ++i)
      for (const auto s : e.view().partners_of(i)) t += std::to_string(i) + "   " + std::to_string(s) + "\n";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(t.data(), 1, t.size(), f);
    // Closing flushes the buffer, so file_size below sees the whole text.
    std::fclose(f);
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::analysis::parse_edge_list(path, 4000));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  std::filesystem::remove(path);
}
BENCHMARK(BM_ParseFile4000)->Unit(benchmark::kMillisecond);

// Times drawing and writing together, to the same path at each iteration. The file goes at the end
// of each call, while the static network stays for the next.
void BM_PngSkewed100k(benchmark::State& state) {
  static const EdgeList e = skewed_network(100000, 100000, 1000000, 9);
  const auto path =
      std::filesystem::temp_directory_path() / ("vandrel_bench_" + std::to_string(getpid()) + ".png");
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::analysis::write_incidence_png(path, e.view()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_PngSkewed100k)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main(), which runs the benchmarks
// registered above.
BENCHMARK_MAIN();
