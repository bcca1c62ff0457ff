// Writing a replicate's file against the floor: the same bytes, already
// formatted, written with a single write call. The ratio of the two is
// what the writer costs above the file system itself.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "vandrel/random/libc_random.hpp"
#include "vandrel/files/writer.hpp"

namespace {

// A network with the degree shape of a real one of this size: customer i
// holds about L/P links spread over all suppliers.
struct Fixture {
  std::int32_t P, A;
  std::vector<std::int64_t> offsets;
  std::vector<std::int32_t> partners;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "vandrel-bench-writer";

  Fixture(std::int32_t P_, std::int32_t A_, std::int64_t L) : P(P_), A(A_) {
    std::filesystem::create_directories(dir);
    offsets.assign(static_cast<std::size_t>(P) + 1, 0);
    partners.reserve(static_cast<std::size_t>(L));
    vandrel::GnuRandom g(7);
    for (std::int32_t i = 1; i <= P; ++i) {
      const std::int64_t degree = L * i / P - L * (i - 1) / P;
      for (std::int64_t k = 0; k < degree; ++k) partners.push_back(P + 1 + static_cast<std::int32_t>(g.random() % A));
      offsets[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(partners.size());
    }
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  vandrel::Replicate replicate() const {
    vandrel::Replicate rep;
    rep.r = 1;
    rep.P = P;
    rep.A = A;
    rep.offsets = offsets;
    rep.partners = partners;
    return rep;
  }

  std::string formatted() {
    const auto path = dir / "formatted.txt";
    vandrel::write_edge_list_file(replicate(), path);
    std::string bytes(std::filesystem::file_size(path), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    while (got < bytes.size()) got += static_cast<std::size_t>(::read(fd, bytes.data() + got, bytes.size() - got));
    ::close(fd);
    return bytes;
  }
};

// The floor: the file's bytes written with one write call, under the same
// partial-name-and-rename discipline.
void write_floor(const Fixture& f, const std::string& bytes) {
  const auto path = f.dir / "matrix[1].txt";
  const auto partial = f.dir / ".matrix[1].txt.partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
  std::filesystem::rename(partial, path);
}

void BM_WriteEdgeList(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  const auto path = f.dir / "matrix[1].txt";
  for (auto _ : state) benchmark::DoNotOptimize(vandrel::write_edge_list_file(f.replicate(), path));
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.range(2)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The formatting alone: the same bytes into /dev/null, so that the file
// system's share, which the floor measures, is left out.
void BM_FormatOnly(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  for (auto _ : state) {
    vandrel::BufferedFile sink(::open("/dev/null", O_WRONLY | O_CLOEXEC), "/dev/null");
    benchmark::DoNotOptimize(vandrel::write_edge_list(f.replicate(), sink));
    sink.close();
  }
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.range(2)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_WriteFloor(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  const std::string bytes = f.formatted();
  for (auto _ : state) write_floor(f, bytes);
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.range(2)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Both in turn within each iteration, so that the ratio is measured side by
// side on the same machine state: "x_floor" is writer time over floor time.
void BM_WriterOverFloor(benchmark::State& state) {
  Fixture f(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)), state.range(2));
  const std::string bytes = f.formatted();
  const auto path = f.dir / "matrix[1].txt";
  double writer = 0, floor = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(vandrel::write_edge_list_file(f.replicate(), path));
    const auto t1 = std::chrono::steady_clock::now();
    write_floor(f, bytes);
    const auto t2 = std::chrono::steady_clock::now();
    writer += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["x_floor"] = writer / floor;
  state.counters["writer_ms"] = 1e3 * writer / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = 1e3 * floor / static_cast<double>(state.iterations());
}

#define SIZES                                                                                             \
  Args({100, 50, 800})                                                                                    \
      ->Args({1000, 1000, 20000})                                                                         \
      ->Args({4000, 4000, 200000})                                                                        \
      ->Args({100000, 100000, 10000000})                                                                  \
      ->Args({1000000, 1000000, 10000000})
BENCHMARK(BM_WriteEdgeList)->SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFloor)->SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatOnly)->SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterOverFloor)->SIZES->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
