// Speed of the indices (indices.hpp) on webs of the sizes papers report
// and on the 1000 x 1000 web with 20 000 links that a null distribution of
// modularity needs in well under a second per replicate; and a summary
// row made through the default measure list (measure_set.hpp) beside the
// row as it was made before the list, which must not cost much more.
//
// The webs are generated here unless VANDREL_INDEX_WEBS names a directory
// of CSV webs (numbers only, one matrix row a line): then each of those is
// measured instead, under its file name. bench/indices_vegan.R uses that to
// time vegan's functions on the same webs in the same run and print the
// ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"
#include "vandrel/analysis/measure_set.hpp"
#include "vandrel/analysis/measures.hpp"
#include "vandrel/files/network.hpp"

namespace {

using namespace vandrel::analysis;

struct Web {
  std::string name;
  EdgeList binary;
  CountWeb counts;
};

Web make_web(std::string name, std::int32_t rows, std::int32_t columns, const std::vector<double>& cells) {
  std::vector<std::pair<std::int32_t, std::int32_t>> links;
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < columns; ++j)
      if (cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(j)] != 0.0)
        links.emplace_back(i + 1, rows + 1 + j);
  return {std::move(name), make_edge_list(rows, columns, links), count_web_from_cells(rows, columns, cells)};
}

// `links` links on a rows x columns web, each a count of 1 or more: cells
// drawn with weights falling as 1 / rank along both sides, as the degrees
// of grown networks do; every link adds 1 to its cell.
Web skewed(std::string name, std::int32_t rows, std::int32_t columns, std::int64_t links, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0.0);
  for (std::int64_t k = 0; k < links; ++k) {
    const auto i = std::min(rows - 1, static_cast<std::int32_t>(std::exp(u(gen) * std::log(rows + 1.0))) - 1);
    const auto j = std::min(columns - 1, static_cast<std::int32_t>(std::exp(u(gen) * std::log(columns + 1.0))) - 1);
    cells[static_cast<std::size_t>(std::max(i, 0)) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(std::max(j, 0))] += 1.0;
  }
  return make_web(std::move(name), rows, columns, cells);
}

// Exactly `links` distinct cells, uniform.
Web uniform(std::string name, std::int32_t rows, std::int32_t columns, std::int64_t links, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<double> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0.0);
  std::uniform_int_distribution<std::size_t> cell(0, cells.size() - 1);
  for (std::int64_t placed = 0; placed < links;) {
    double& c = cells[cell(gen)];
    if (c == 0.0) {
      c = 1.0;
      ++placed;
    }
  }
  return make_web(std::move(name), rows, columns, cells);
}

Web read_web(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<double> cells;
  std::int32_t rows = 0, columns = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream fields(line);
    std::string field;
    std::int32_t count = 0;
    while (std::getline(fields, field, ',')) {
      double v = 0.0;
      std::from_chars(field.data(), field.data() + field.size(), v);
      cells.push_back(v);
      ++count;
    }
    columns = count;
    ++rows;
  }
  return make_web(path.stem().string(), rows, columns, cells);
}

std::vector<Web> webs() {
  std::vector<Web> out;
  if (const char* dir = std::getenv("VANDREL_INDEX_WEBS")) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".csv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) out.push_back(read_web(f));
    return out;
  }
  out.push_back(skewed("skewed_50x225_20000", 50, 225, 20000, 1));
  out.push_back(skewed("skewed_300x300_4000", 300, 300, 4000, 2));
  out.push_back(uniform("uniform_1000x1000_20000", 1000, 1000, 20000, 3));
  return out;
}

void add(const std::string& index, const Web& web, std::function<void(const Web&)> run) {
  benchmark::RegisterBenchmark((index + "/" + web.name).c_str(), [&web, run](benchmark::State& state) {
    for (auto _ : state) run(web);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Web> all = webs();
  for (const Web& w : all) {
    add("temperature", w, [](const Web& x) { benchmark::DoNotOptimize(nestedness_temperature(x.binary.view())); });
    add("temperature_as_given", w, [](const Web& x) {
      benchmark::DoNotOptimize(nestedness_temperature(x.binary.view(), Arrangement::as_given));
    });
    add("checkerboards", w, [](const Web& x) { benchmark::DoNotOptimize(checkerboards(x.binary.view())); });
    add("discrepancy", w, [](const Web& x) { benchmark::DoNotOptimize(discrepancy(x.binary.view())); });
    add("spectral_radius", w, [](const Web& x) { benchmark::DoNotOptimize(spectral_radius(x.binary.view())); });
    add("weighted_nodf", w, [](const Web& x) { benchmark::DoNotOptimize(weighted_nodf(x.counts)); });
    add("modularity", w, [](const Web& x) { benchmark::DoNotOptimize(modularity(x.binary.view())); });
    add("modularity_weighted", w, [](const Web& x) { benchmark::DoNotOptimize(modularity(x.counts)); });
    add("h2", w, [](const Web& x) { benchmark::DoNotOptimize(h2_specialisation(x.counts)); });
    add("d_prime", w, [](const Web& x) { benchmark::DoNotOptimize(d_prime(x.counts)); });
    // A summary row as summarize has always made it, and through the
    // default measure list that now makes it (the same bytes).
    add("summary_row_measures", w, [](const Web& x) {
      benchmark::DoNotOptimize(csv_row("web", measure(x.binary.view())));
    });
    add("summary_row_measure_set", w, [](const Web& x) {
      static const MeasureSet set = MeasureSet::summary_default();
      benchmark::DoNotOptimize(set.csv_row("web", set.evaluate({x.binary.view()})));
    });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
