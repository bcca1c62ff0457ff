// What putting a run's files on stable storage costs: a run of small edge
// lists written through the output-file module, with nothing synced, with
// one fdatasync per file (in the worker, before the rename), and with one
// syncfs of the folder at the end, as vandrel does. Side by side in one
// process, so the ratios hold on a noisy shared machine.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vandrel/files/output_file.hpp"

namespace {

enum Sync { none, per_file, once_at_end };

// A fresh folder under the temporary directory, removed at the end.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void write_run(benchmark::State& state, Sync sync) {
  const auto files = static_cast<int>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const std::string text(bytes, '7');
  const Folder dir;
  for (auto _ : state) {
    for (int r = 1; r <= files; ++r) {
      vandrel::OutputFile out(dir.path / ("matrix[" + std::to_string(r) + "].txt"));
      out.out().append(text);
      out.finish(sync == per_file);
      vandrel::commit_temporary(out.release(), out.final_path());
    }
    if (sync == once_at_end) vandrel::sync_file_system(dir.path);
  }
  state.SetItemsProcessed(state.iterations() * files);
  state.SetBytesProcessed(state.iterations() * files * static_cast<std::int64_t>(bytes));
}

void BM_NoSync(benchmark::State& state) { write_run(state, none); }
void BM_FdatasyncPerFile(benchmark::State& state) { write_run(state, per_file); }
void BM_SyncfsAtEnd(benchmark::State& state) { write_run(state, once_at_end); }

// 100 replicates of about 10 KB (P = 100, A = 50, L = 800) and of about 1 MB (L = 100000).
#define RUNS Args({100, 10 << 10})->Args({100, 1 << 20})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_NoSync)->RUNS;
BENCHMARK(BM_FdatasyncPerFile)->RUNS;
BENCHMARK(BM_SyncfsAtEnd)->RUNS;

}  // namespace

BENCHMARK_MAIN();
