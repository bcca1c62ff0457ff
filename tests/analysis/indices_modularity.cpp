// Bipartite modularity: Q of a given partition against Barber's formula
// read literally, planted modules found, the exhaustive maximum reached on
// webs of up to 12 nodes, and the partition reproduced by its seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "fixtures.hpp"
#include "vandrel/analysis/count_web.hpp"
#include "vandrel/analysis/indices.hpp"

namespace {

using namespace vandrel::analysis;
using vandrel::test::from_rows;
using vandrel::test::random_network;

using Weights = std::vector<std::vector<double>>;

CountWeb web_of(const Weights& w) {
  std::vector<double> cells;
  for (const auto& row : w) cells.insert(cells.end(), row.begin(), row.end());
  return count_web_from_cells(static_cast<std::int32_t>(w.size()), static_cast<std::int32_t>(w[0].size()), cells);
}

// Q = (1/m) sum_ij (A_ij - k_i d_j / m) [g_i == h_j], every cell visited.
double literal_q(const Weights& w, const std::vector<std::int32_t>& g, const std::vector<std::int32_t>& h) {
  double m = 0.0;
  std::vector<double> k(w.size(), 0.0), d(w[0].size(), 0.0);
  for (std::size_t i = 0; i < w.size(); ++i)
    for (std::size_t j = 0; j < w[0].size(); ++j) {
      m += w[i][j];
      k[i] += w[i][j];
      d[j] += w[i][j];
    }
  double q = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i)
    for (std::size_t j = 0; j < w[0].size(); ++j)
      if (g[i] == h[j]) q += w[i][j] - k[i] * d[j] / m;
  return q / m;
}

Weights random_weights(std::mt19937& gen, std::size_t rows, std::size_t columns, double density, bool counts) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Weights w(rows, std::vector<double>(columns, 0.0));
  for (auto& row : w)
    for (auto& x : row)
      if (u(gen) < density) x = counts ? std::floor(1.0 + 5.0 * u(gen)) : 1.0;
  return w;
}

TEST(Modularity, QOfAGivenPartitionIsBarbersFormula) {
  // Two complete 2 x 2 blocks, each a module: each holds half the weight
  // and half of each side's totals: 2 (1/2 - 1/4).
  const Weights blocks = {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}};
  EXPECT_DOUBLE_EQ(barber_modularity(web_of(blocks), std::vector<std::int32_t>{7, 7, 3, 3}, std::vector<std::int32_t>{7, 7, 3, 3}), 0.5);
  // Everything in one module: 0.
  EXPECT_DOUBLE_EQ(barber_modularity(web_of(blocks), std::vector<std::int32_t>{0, 0, 0, 0}, std::vector<std::int32_t>{0, 0, 0, 0}), 0.0);
  std::mt19937 gen(3);
  for (int rep = 0; rep < 40; ++rep) {
    const Weights w = random_weights(gen, 3 + static_cast<std::size_t>(rep % 7), 2 + static_cast<std::size_t>(rep % 5), 0.5, rep % 2);
    double total = 0.0;
    for (const auto& row : w)
      for (const double x : row) total += x;
    if (total == 0.0) continue;
    std::uniform_int_distribution<std::int32_t> label(-1, 3);
    std::vector<std::int32_t> g(w.size()), h(w[0].size());
    for (auto& x : g) x = label(gen);
    for (auto& x : h) x = label(gen);
    EXPECT_NEAR(barber_modularity(web_of(w), g, h), literal_q(w, g, h), 1e-14) << "rep " << rep;
  }
  EXPECT_THROW(barber_modularity(web_of(blocks), std::vector<std::int32_t>{0, 0, 0}, std::vector<std::int32_t>{0, 0, 0, 0}),
               std::invalid_argument);
}

// The maximum of Q over every partition of the nodes with links: set
// partitions as restricted growth strings.
double exhaustive_max(const Weights& w) {
  std::vector<std::pair<bool, std::size_t>> nodes;  // (is row, index), nodes with links
  for (std::size_t i = 0; i < w.size(); ++i)
    if (std::any_of(w[i].begin(), w[i].end(), [](double x) { return x > 0; })) nodes.emplace_back(true, i);
  for (std::size_t j = 0; j < w[0].size(); ++j) {
    bool any = false;
    for (const auto& row : w) any |= row[j] > 0;
    if (any) nodes.emplace_back(false, j);
  }
  const std::size_t n = nodes.size();
  std::vector<std::int32_t> a(n, 0), top(n, 0);
  std::vector<std::int32_t> g(w.size(), -1), h(w[0].size(), -2);
  double best = -1.0;
  for (;;) {
    for (std::size_t k = 0; k < n; ++k) (nodes[k].first ? g[nodes[k].second] : h[nodes[k].second]) = a[k];
    best = std::max(best, literal_q(w, g, h));
    // Next restricted growth string: a[0] = 0, a[k] <= 1 + max(a[0..k-1]).
    std::size_t k = n;
    while (k > 1) {
      --k;
      if (a[k] <= top[k - 1]) {
        ++a[k];
        top[k] = std::max(top[k - 1], a[k]);
        for (std::size_t r = k + 1; r < n; ++r) {
          a[r] = 0;
          top[r] = top[k];
        }
        break;
      }
      if (k == 1) return best;
    }
    if (n <= 1) return best;
  }
}

TEST(Modularity, ReachesTheExhaustiveMaximumOnSmallWebs) {
  std::mt19937 gen(11);
  struct Shape {
    std::size_t rows, columns;
    double density;
  };
  const Shape shapes[] = {{4, 5, 0.5}, {5, 5, 0.4}, {6, 6, 0.35}, {3, 9, 0.4}, {5, 7, 0.3}, {6, 5, 0.5}};
  int webs = 0;
  for (const auto& s : shapes)
    for (int rep = 0; rep < 4; ++rep) {
      const bool counts = rep % 2 == 1;
      const Weights w = random_weights(gen, s.rows, s.columns, s.density, counts);
      const CountWeb web = web_of(w);
      if (web.cells() == 0) continue;
      ++webs;
      const double best = exhaustive_max(w);
      ModularityOptions options;
      options.seed = 5;
      options.restarts = 20;
      const Modularity found = modularity(web, options);
      EXPECT_NEAR(found.q, best, 1e-12) << s.rows << " x " << s.columns << " rep " << rep;
      // The value reported is that of the partition reported.
      EXPECT_EQ(found.q, barber_modularity(web, found.row_module, found.column_module));
    }
  EXPECT_GE(webs, 20);
}

// Planted modules: dense blocks on the diagonal and a few links between.
TEST(Modularity, FindsPlantedModules) {
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int rep = 0; rep < 5; ++rep) {
    const std::size_t blocks = 3 + static_cast<std::size_t>(rep), size = 8;
    Weights w(blocks * size, std::vector<double>(blocks * (size + 2), 0.0));
    for (std::size_t i = 0; i < w.size(); ++i)
      for (std::size_t j = 0; j < w[0].size(); ++j) {
        const bool same = i / size == j / (size + 2);
        if (u(gen) < (same ? 0.7 : 0.02)) w[i][j] = 1.0;
      }
    const CountWeb web = web_of(w);
    const Modularity found = modularity(web);
    std::vector<std::int32_t> g(w.size()), h(w[0].size());
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::int32_t>(i / size);
    for (std::size_t j = 0; j < h.size(); ++j) h[j] = static_cast<std::int32_t>(j / (size + 2));
    EXPECT_EQ(found.modules, static_cast<std::int32_t>(blocks)) << "rep " << rep;
    // The planted partition, up to the names of the modules.
    std::map<std::int32_t, std::int32_t> name;
    bool same = true;
    for (std::size_t i = 0; i < g.size(); ++i) same &= name.emplace(g[i], found.row_module[i]).first->second == found.row_module[i];
    for (std::size_t j = 0; j < h.size(); ++j) same &= name.emplace(h[j], found.column_module[j]).first->second == found.column_module[j];
    EXPECT_TRUE(same) << "rep " << rep;
    EXPECT_GE(found.q, barber_modularity(web, g, h) - 1e-15);
  }
}

TEST(Modularity, WeightsDecideTheModules) {
  // The same links; the heavy cells pair rows 1-2 with columns 1-2 in one
  // case and rows 1-2 with columns 3-4 in the other.
  const Weights a = {{9, 9, 1, 1}, {9, 9, 1, 1}, {1, 1, 9, 9}, {1, 1, 9, 9}};
  const Weights b = {{1, 1, 9, 9}, {1, 1, 9, 9}, {9, 9, 1, 1}, {9, 9, 1, 1}};
  const Modularity qa = modularity(web_of(a)), qb = modularity(web_of(b));
  EXPECT_EQ(qa.row_module[0], qa.column_module[0]);
  EXPECT_NE(qa.row_module[0], qa.column_module[2]);
  EXPECT_EQ(qb.row_module[0], qb.column_module[2]);
  EXPECT_NE(qb.row_module[0], qb.column_module[0]);
  EXPECT_NEAR(qa.q, 0.4, 1e-15);  // each module: 36/80 - (40 * 40) / 80^2
  // In binary the web is complete, where every partition has Q = 0.
  EXPECT_NEAR(modularity(from_rows({"1111", "1111", "1111", "1111"}).view()).q, 0.0, 1e-15);
}

TEST(Modularity, NodesWithoutLinksBelongToNoModule) {
  const EdgeList e = from_rows({"1100", "1100", "0000", "0010"}, 5);
  const Modularity found = modularity(e.view());
  EXPECT_EQ(found.row_module[2], -1);
  EXPECT_EQ(found.column_module[3], -1);
  EXPECT_EQ(found.column_module[4], -1);
  EXPECT_EQ(found.modules, 2);
  EXPECT_EQ(found.row_module[0], 0);  // numbered in order of appearance
  EXPECT_EQ(found.row_module[3], 1);
  const Modularity none = modularity(from_rows({"00", "00"}).view());
  EXPECT_EQ(none.modules, 0);
  EXPECT_EQ(none.q, 0.0);
}

TEST(Modularity, TheSeedReproducesThePartition) {
  // Ties are broken by draws: the same seed gives the same partition,
  // while the value stays that of the partition.
  const EdgeList e = random_network(31, 60, 80, 500);
  const CountWeb web = binary_web(e.view());
  for (const std::uint32_t seed : {1u, 2u, 99u}) {
    ModularityOptions options;
    options.seed = seed;
    options.restarts = 3;
    const Modularity one = modularity(web, options), two = modularity(web, options);
    EXPECT_EQ(one.row_module, two.row_module);
    EXPECT_EQ(one.column_module, two.column_module);
    EXPECT_EQ(one.q, two.q);
    EXPECT_EQ(one.q, barber_modularity(web, one.row_module, one.column_module));
    std::vector<std::int32_t> all = one.row_module;
    all.insert(all.end(), one.column_module.begin(), one.column_module.end());
    EXPECT_EQ(*std::max_element(all.begin(), all.end()) + 1, one.modules);
  }
  // Restarts only add candidates: never a lower Q than the first start.
  ModularityOptions more;
  more.restarts = 10;
  EXPECT_GE(modularity(web, more).q, modularity(web).q);
  EXPECT_THROW(modularity(web, ModularityOptions{1, -1}), std::invalid_argument);
}

}  // namespace
