// Writing a replicate's file against the floor: the same bytes, already
// formatted, written with a single write call. The ratio of the two is
// what the writer costs above the file system itself.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/simulation/simulation.hpp"
#include "vandrel/simulation/writer.hpp"

namespace {

// A network with the degree shape of a real one of this size: customer i
// holds about L/P links spread over all suppliers.
struct Fixture {
  vandrel::RNG x{1u};
  vandrel::Simulation sim{x, vandrel::LibcFlavour::gnu, vandrel::pinned_clock(1)};
  std::vector<std::int32_t> pool;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "vandrel-bench-writer";

  Fixture(std::int32_t P, std::int32_t A, std::int64_t L) {
    std::filesystem::create_directories(dir);
    sim.cus = P;
    sim.sup = A;
    sim.customer.assign(static_cast<std::size_t>(P) + 1, {});
    pool.assign(static_cast<std::size_t>(L) + 1, 0);
    vandrel::GnuRandom g(7);
    std::int64_t used = 0;
    for (std::int32_t i = 1; i <= P; ++i) {
      auto& c = sim.customer[static_cast<std::size_t>(i)];
      c.link = pool.data() + used;
      c.degree = static_cast<std::int32_t>(L * i / P - L * (i - 1) / P);
      for (std::int32_t k = 1; k <= c.degree; ++k) c.link[k] = P + 1 + g.random() % A;
      used += c.degree;
    }
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  std::string formatted() {
    const auto path = dir / "formatted.txt";
    vandrel::write_edge_list_file(sim.replicate(), path);
    std::string bytes(std::filesystem::file_size(path), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    while (got < bytes.size()) got += static_cast<std::size_t>(::read(fd, bytes.data() + got, bytes.size() - got));
    ::close(fd);
    return bytes;
  }
};

void BM_WriteEdgeList(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  const auto path = f.dir / "matrix[1].txt";
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::write_edge_list_file(f.sim.replicate(), path));
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.range(2)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The floor: the file's bytes written with one write call, under the same
// partial-name-and-rename discipline.
void BM_WriteFloor(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  const std::string bytes = f.formatted();
  const auto path = f.dir / "matrix[1].txt";
  const auto partial = f.dir / ".matrix[1].txt.partial";
  for (auto _ : state) {
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
    std::filesystem::rename(partial, path);
  }
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.range(2)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

#define SIZES Args({100, 50, 800})->Args({1000, 1000, 20000})->Args({4000, 4000, 200000})->Args({100000, 100000, 10000000})
BENCHMARK(BM_WriteEdgeList)->SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloor)->SIZES->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
